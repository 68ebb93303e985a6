// Screen rectangles are device pixels of the X root window, also when Qt
// scales its logical pixels (QT_SCALE_FACTOR, or Xft.dpi).

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
