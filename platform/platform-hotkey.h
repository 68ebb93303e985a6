#pragma once
// A system-wide key combination that reaches the program while another
// window has the focus.

#include <memory>

#include <QObject>

namespace slate {

class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False (and logged) when another client holds the combination or no
    // native display is there; the program runs on without it.
    virtual bool grab() = 0;
    virtual void release() = 0;

signals:
    void activated();
};

// Ctrl+Super+C, the re-sensing key.
std::unique_ptr<GlobalHotKey> makeReSenseHotKey(QObject* pParent = nullptr);

}  // namespace slate
