#pragma once
// The display's outputs that show part of the desktop, and a watch that
// reports them whenever the server says the layout changed. Unlike the
// application's screens this also sees the last output switched off: the
// toolkit keeps a screen of its own then and tells nothing.

#include <functional>
#include <memory>

#include <QList>
#include <QRect>
#include <QString>

namespace slate {

// An output with a picture: its name and its part of the desktop, in device
// pixels of the X root window.
struct DisplayOutput {
    QString strName;
    QRect geometry;
    bool operator==(const DisplayOutput&) const = default;
};

class OutputWatch {
public:
    virtual ~OutputWatch() = default;
    // The outputs as they are now, in the server's order.
    virtual QList<DisplayOutput> outputs() const = 0;
};

// Called on the GUI thread with the outputs after every change the server
// reports (several in a row may show the same list).
using OutputsChangedHandler = std::function<void(const QList<DisplayOutput>& outputs)>;

// Null where the display cannot tell (no X11 display, no RandR 1.2).
std::unique_ptr<OutputWatch> makeOutputWatch(OutputsChangedHandler fnChanged);

}  // namespace slate
