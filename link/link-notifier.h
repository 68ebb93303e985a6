#pragma once
// The link shows a few fixed English texts to the user (driver missing,
// unbound entry points, a repaired bridge checksum). It has no widgets of its
// own; the application implements this with message boxes.

#include <QString>

namespace slate {

class LinkNotifier {
public:
    virtual ~LinkNotifier() = default;
    // An information box: no parent, empty title, one button "ok".
    virtual void information(const QString& strText) = 0;
    // A warning box: no parent, empty title, one button "OK".
    virtual void warning(const QString& strText) = 0;
};

}  // namespace slate
