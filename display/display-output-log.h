#pragma once
// Says in the log which outputs show the desktop: once at start, then each
// output that goes, comes or changes its place, by name and geometry. Follows
// the display server's outputs where it reports them (this also sees the last
// output switched off), else the application's screens.

#include <memory>

#include <QList>
#include <QObject>
#include <QStringList>

#include "platform-output-watch.h"

namespace slate {

class ScreenChangeSource;

// The log lines for one change, empty when the lists hold the same outputs.
QStringList outputChangeLines(const QList<DisplayOutput>& before, const QList<DisplayOutput>& after);

// The application's screens as outputs, in device pixels.
QList<DisplayOutput> applicationScreenOutputs();

class OutputChangeLog : public QObject {
public:
    // pScreens serves where the display server reports no outputs.
    explicit OutputChangeLog(ScreenChangeSource* pScreens, QObject* pParent = nullptr);
    ~OutputChangeLog() override;

private:
    void update(const QList<DisplayOutput>& outputs);

    std::unique_ptr<OutputWatch> m_pWatch;
    QList<DisplayOutput> m_outputs;
};

}  // namespace slate
