#include "platform-output-watch.h"

#include <QDebug>
#include <QSocketNotifier>

#include "platform-qt-x11.h"
#include "platform-x11-connection.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/extensions/Xrandr.h>

namespace slate {

namespace {

// Outputs are a RandR 1.2 notion.
constexpr int kOutputsMajor = 1;
constexpr int kOutputsMinor = 2;

// A connection of our own: selecting RandR events on Qt's would replace the
// event mask Qt's own screen handling selected on the root window.
class RandrOutputWatch final : public OutputWatch {
public:
    RandrOutputWatch(const char* pDisplayName, OutputsChangedHandler fnChanged)
        : m_connection(pDisplayName), m_fnChanged(std::move(fnChanged))
    {
    }

    bool open()
    {
        ::Display* pDisplay = m_connection.display();
        int nErrorBase = 0;
        int nMajor = 0;
        int nMinor = 0;
        if (!pDisplay || !XRRQueryExtension(pDisplay, &m_nEventBase, &nErrorBase) ||
            !XRRQueryVersion(pDisplay, &nMajor, &nMinor))
            return false;
        if (nMajor < kOutputsMajor || (nMajor == kOutputsMajor && nMinor < kOutputsMinor))
            return false;
        m_root = DefaultRootWindow(pDisplay);
        XRRSelectInput(pDisplay, m_root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
        XFlush(pDisplay);
        m_pNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(pDisplay), QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(), [this] { readEvents(); });
        return true;
    }

    QList<DisplayOutput> outputs() const override
    {
        ::Display* pDisplay = m_connection.display();
        QList<DisplayOutput> list;
        XRRScreenResources* pResources = XRRGetScreenResourcesCurrent(pDisplay, m_root);
        if (!pResources)
            return list;
        for (int i = 0; i < pResources->noutput; ++i) {
            XRROutputInfo* pOutput = XRRGetOutputInfo(pDisplay, pResources, pResources->outputs[i]);
            if (!pOutput)
                continue;
            // No CRTC: switched off or unplugged, no part of the desktop.
            if (pOutput->crtc != None) {
                if (XRRCrtcInfo* pCrtc = XRRGetCrtcInfo(pDisplay, pResources, pOutput->crtc)) {
                    if (pCrtc->width > 0 && pCrtc->height > 0)
                        list.append({QString::fromUtf8(pOutput->name, pOutput->nameLen),
                                     QRect(pCrtc->x, pCrtc->y, int(pCrtc->width), int(pCrtc->height))});
                    XRRFreeCrtcInfo(pCrtc);
                }
            }
            XRRFreeOutputInfo(pOutput);
        }
        XRRFreeScreenResources(pResources);
        // An output that vanished between two requests: read again next time.
        m_connection.sync();
        return list;
    }

private:
    void readEvents()
    {
        ::Display* pDisplay = m_connection.display();
        bool bChanged = false;
        // The replies of outputs() may bring events along that the socket
        // will not announce again.
        while (XPending(pDisplay) > 0) {
            while (XPending(pDisplay) > 0) {
                XEvent event;
                XNextEvent(pDisplay, &event);
                XRRUpdateConfiguration(&event);
                if (event.type == m_nEventBase + RRScreenChangeNotify || event.type == m_nEventBase + RRNotify)
                    bChanged = true;
            }
            if (bChanged && m_fnChanged) {
                bChanged = false;
                m_fnChanged(outputs());
            }
        }
    }

    mutable X11Connection m_connection;
    OutputsChangedHandler m_fnChanged;
    int m_nEventBase = 0;
    Window m_root = None;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};

}  // namespace

std::unique_ptr<OutputWatch> makeOutputWatch(OutputsChangedHandler fnChanged)
{
    ::Display* pQtDisplay = qtx11::display();
    if (!pQtDisplay)
        return nullptr;
    auto pWatch = std::make_unique<RandrOutputWatch>(DisplayString(pQtDisplay), std::move(fnChanged));
    if (!pWatch->open()) {
        qInfo("display: no RandR 1.2 on %s; outputs followed through the application's screens",
              DisplayString(pQtDisplay));
        return nullptr;
    }
    return pWatch;
}

}  // namespace slate
