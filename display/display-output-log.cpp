/*
 * Compares the last known list of outputs with a new one and logs the differences as text lines.
 * The constructor picks one source, the display server's watch or else the application's screens,
 * and logs the first list. Later changes from either source go through update(), which logs them
 * and keeps the new list for the next comparison.
 */
#include "display-output-log.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include "display-metrics.h"
#include "platform-screen-watch.h"

namespace slate {

namespace {

QString place(const QRect& geometry)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(geometry.width()).arg(geometry.height()).arg(geometry.x()).arg(geometry.y());
}

// The result points into the list passed in, so it is valid only as long as that list is
// unchanged.
const DisplayOutput* findByName(const QList<DisplayOutput>& outputs, const QString& strName)
{
    for (const DisplayOutput& output : outputs)
        if (output.strName == strName)
            return &output;
    return nullptr;
}

QString describe(const QList<DisplayOutput>& outputs)
{
    QStringList parts;
    for (const DisplayOutput& output : outputs)
        parts << QStringLiteral("%1 (%2)").arg(output.strName, place(output.geometry));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

}  // namespace

QStringList outputChangeLines(const QList<DisplayOutput>& before, const QList<DisplayOutput>& after)
{
    const QString strCount = QStringLiteral("; %1 output(s) now").arg(after.size());
    QStringList lines;
    // Outputs are matched by name alone, so a renamed one gives a "gone" line and then a "came"
    // line.
    for (const DisplayOutput& old : before)
        if (!findByName(after, old.strName))
            lines << QStringLiteral("display: output %1 (%2) is gone").arg(old.strName, place(old.geometry)) + strCount;
    for (const DisplayOutput& now : after) {
        const DisplayOutput* pOld = findByName(before, now.strName);
        if (!pOld)
            lines << QStringLiteral("display: output %1 (%2) came").arg(now.strName, place(now.geometry)) + strCount;
        else if (pOld->geometry != now.geometry)
            lines << QStringLiteral("display: output %1 (%2) is now %3")
                             .arg(now.strName, place(pOld->geometry), place(now.geometry)) +
                         strCount;
    }
    return lines;
}

QList<DisplayOutput> applicationScreenOutputs()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QList<QRect> geometries = qtScreenProvider().screenGeometries();
    QList<DisplayOutput> outputs;
    for (qsizetype i = 0; i < screens.size() && i < geometries.size(); ++i)
        outputs.append({screens[i]->name(), geometries[i]});
    return outputs;
}

OutputChangeLog::OutputChangeLog(ScreenChangeSource* pScreens, QObject* pParent) : QObject(pParent)
{
    m_pWatch = makeOutputWatch([this](const QList<DisplayOutput>& outputs) { update(outputs); });
    if (m_pWatch) {
        // Taken before any change arrives, so the first update does not log every output as new.
        m_outputs = m_pWatch->outputs();
    } else {
        m_outputs = applicationScreenOutputs();
        // Without a watch and without pScreens only the list at start is logged.
        if (pScreens)
            connect(pScreens, &ScreenChangeSource::screensChanged, this,
                    [this] { update(applicationScreenOutputs()); });
    }
    qInfo("display: outputs %s", qPrintable(describe(m_outputs)));
}

OutputChangeLog::~OutputChangeLog() = default;

void OutputChangeLog::update(const QList<DisplayOutput>& outputs)
{
    // The "%s" keeps a percent sign in an output name from being read as a format.
    for (const QString& strLine : outputChangeLines(m_outputs, outputs))
        qInfo("%s", qPrintable(strLine));
    m_outputs = outputs;
}

}  // namespace slate
