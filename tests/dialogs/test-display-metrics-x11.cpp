// Screen rectangles are device pixels of the X root window, also when Qt
// scales its logical pixels (QT_SCALE_FACTOR, or Xft.dpi).

#include <gtest/gtest.h>

#include <cstring>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "test-xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using slate::test::Xvfb;

// The probe's output lines on display strDisplay with extra environment.
QStringList probe(const std::string& strDisplay, const QStringList& env)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", QString::fromStdString(strDisplay));
    environment.remove("QT_SCALE_FACTOR");
    for (const QString& entry : env)
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(environment);
    process.start(SLATE_DISPLAY_PROBE, {});
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// X resources as xrdb would load them. The connection stays open: the server
// resets, resources and all, when its last client leaves.
class XResources {
public:
    XResources(const std::string& strDisplay, const char* pResources)
        : m_pDisplay(XOpenDisplay(strDisplay.c_str()))
    {
        if (!m_pDisplay || !pResources)
            return;
        XChangeProperty(m_pDisplay, DefaultRootWindow(m_pDisplay), XA_RESOURCE_MANAGER, XA_STRING,
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(pResources),
                        static_cast<int>(std::strlen(pResources)));
        XSync(m_pDisplay, False);
    }
    ~XResources()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }

private:
    ::Display* m_pDisplay;
};

TEST(ScreenRectsOnX, DevicePixelsUnderEveryScaling)
{
    struct Row {
        const char* pName;
        QStringList env;
        const char* pResources;
        const char* pLogical;
    };
    const Row rows[] = {
        {"no scaling", {}, nullptr, "logical 0 0 1280 800 ratio 1"},
        {"QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR=2"}, nullptr, "logical 0 0 640 400 ratio 2"},
        {"Xft.dpi 192", {}, "Xft.dpi:\t192\n", "logical 0 0 640 400 ratio 2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        Xvfb server("1280x800x24");
        if (server.display().empty())
            GTEST_SKIP() << "no Xvfb";
        const XResources resources(server.display(), r.pResources);
        const QStringList lines = probe(server.display(), r.env);
        // The scaling took effect: Qt's own geometry is logical.
        EXPECT_EQ(lines, (QStringList{r.pLogical, "rect 0 0 1280 800", "rect 0 0 1280 800"}));
    }
}

// Xorg with the dummy driver and real RandR monitors, on a display number of
// its own; display() is empty when it cannot start here.
class MultiMonitorServer {
public:
    explicit MultiMonitorServer(const QStringList& monitors)
    {
        constexpr int kFirstDisplay = 200;
        constexpr int kDisplaySpread = 300;
        // Servers killed elsewhere leave their locks behind: a few numbers
        // are tried before the test is skipped.
        constexpr int kTries = 8;
        const int nStart = static_cast<int>(QCoreApplication::applicationPid() % kDisplaySpread);
        for (int nTry = 0; nTry < kTries && m_strDisplay.empty(); ++nTry) {
            const int nDisplay = kFirstDisplay + (nStart + nTry) % kDisplaySpread;
            // The script would talk to whatever server already holds the number.
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(nDisplay)))
                continue;
            const QString strDisplay = QString(":%1").arg(nDisplay);
            QProcess script;
            script.start(SLATE_MULTIMONITOR_SCRIPT, QStringList{strDisplay} + monitors);
            if (!script.waitForFinished(15000) || script.exitCode() != 0)
                continue;
            m_nPid = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed().toLongLong();
            if (m_nPid > 0)
                m_strDisplay = strDisplay.toStdString();
        }
    }
    ~MultiMonitorServer()
    {
        if (m_nPid > 0)
            QProcess::execute("kill", {QString::number(m_nPid)});
    }
    const std::string& display() const { return m_strDisplay; }

private:
    qint64 m_nPid = 0;
    std::string m_strDisplay;
};

TEST(ScreenRectsOnX, TwoMonitorsKeepTheirNativePositions)
{
    MultiMonitorServer server({"1920x1080", "1280x800+1920+0"});
    if (server.display().empty())
        GTEST_SKIP() << "no Xorg with the dummy driver here";
    const QStringList plain = probe(server.display(), {});
    EXPECT_EQ(plain, (QStringList{"logical 0 0 1920 1080 ratio 1", "logical 1920 0 1280 800 ratio 1",
                                  "rect 0 0 1920 1080", "rect 1920 0 1280 800"}));
    // Scaled: the second monitor's origin stays where the root window has it.
    const QStringList scaled = probe(server.display(), {"QT_SCALE_FACTOR=2"});
    EXPECT_EQ(scaled, (QStringList{"logical 0 0 960 540 ratio 2", "logical 1920 0 640 400 ratio 2",
                                   "rect 0 0 1920 1080", "rect 1920 0 1280 800"}));
    // The right-hand monitor as the primary: still the left one first.
    QProcess::execute("xrandr", {"-display", QString::fromStdString(server.display()), "--output",
                                 "DUMMY1", "--primary"});
    const QStringList rightPrimary = probe(server.display(), {"QT_SCALE_FACTOR=2"});
    EXPECT_EQ(rightPrimary.mid(rightPrimary.size() - 2),
              (QStringList{"rect 0 0 1920 1080", "rect 1920 0 1280 800"}));
}

// The display layer's output log, read as the probe prints it.
class OutputLogProbe {
public:
    explicit OutputLogProbe(const std::string& strDisplay) : m_strDisplay(QString::fromStdString(strDisplay))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_strDisplay);
        m_process.setProcessEnvironment(environment);
        m_process.start(SLATE_OUTPUTS_PROBE, {});
    }
    ~OutputLogProbe()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Waits for the line, and says what came instead when it does not.
    ::testing::AssertionResult waitLine(const QString& strLine)
    {
        constexpr int kLineWaitMs = 5000;
        QDeadlineTimer deadline(kLineWaitMs);
        while (!m_lines.contains(strLine)) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            while (m_process.canReadLine())
                m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
        }
        if (m_lines.contains(strLine))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no line \"" << strLine.toStdString() << "\" in:\n"
                                             << m_lines.join('\n').toStdString();
    }
    void xrandr(const QStringList& args) const
    {
        QProcess::execute("xrandr", QStringList{"-display", m_strDisplay} + args);
    }

private:
    QString m_strDisplay;
    QProcess m_process;
    QStringList m_lines;
};

// Qt keeps a screen of its own when the last output goes and says nothing;
// the server's own events still reach the log.
TEST(OutputLogOnX, EveryOutputThatGoesOrComesIsLoggedAlsoTheLast)
{
    MultiMonitorServer server({"1280x800", "1024x768+1280+0"});
    if (server.display().empty())
        GTEST_SKIP() << "no Xorg with the dummy driver here";
    OutputLogProbe probe(server.display());
    ASSERT_TRUE(probe.waitLine("display: outputs DUMMY0 (1280x800 at 0,0), DUMMY1 (1024x768 at 1280,0)"));
    struct Step {
        QStringList xrandr;
        const char* pLine;
    };
    const Step steps[] = {
        {{"--output", "DUMMY1", "--off"}, "display: output DUMMY1 (1024x768 at 1280,0) is gone; 1 output(s) now"},
        {{"--output", "DUMMY0", "--off"}, "display: output DUMMY0 (1280x800 at 0,0) is gone; 0 output(s) now"},
        {{"--output", "DUMMY0", "--mode", "1280x800_slate"},
         "display: output DUMMY0 (1280x800 at 0,0) came; 1 output(s) now"},
        {{"--output", "DUMMY0", "--mode", "1024x768"},
         "display: output DUMMY0 (1280x800 at 0,0) is now 1024x768 at 0,0; 1 output(s) now"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.xrandr.join(' ').toStdString());
        probe.xrandr(step.xrandr);
        EXPECT_TRUE(probe.waitLine(QString::fromLatin1(step.pLine)));
    }
}

}  // namespace
