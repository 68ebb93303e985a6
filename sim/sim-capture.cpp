/*
 * Grabs each module's monitor area from the X root window on a worker thread, averages it down to
 * a grey picture and hands that to the module. run() owns the display connection and decides which
 * module is due; captureModule() does one grab, through shared memory if possible and XGetImage
 * otherwise. captureOnce() and stop() reach the worker through flags under m_mutex and the
 * condition variable. X errors come in through a process-wide handler that only raises a flag, so
 * the code clears that flag before a request, syncs, and then reads it.
 */
#include "sim-capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <opencv2/core.hpp>

#include "sim-module.h"
#include "sim-thread-name.h"

namespace slate::sim {

namespace {

constexpr int kWorkingWidthPx = 960;

// Xlib's error handler is process-wide. Ours swallows errors of the capture
// connection (a monitor that shrank under us, shared memory the server
// cannot attach) and passes everything else to the handler it replaced.
std::atomic<::Display*> g_pCaptureDisplay{nullptr};
// Only meaningful after an XSync: requests are queued, and the sync makes sure that errors of the
// earlier ones have been delivered to the handler.
std::atomic<bool> g_bCaptureError{false};
XErrorHandler g_pPreviousHandler = nullptr;

// Returning matters here, because Xlib's default handler ends the whole process on a protocol
// error.
int captureErrorHandler(::Display* pDisplay, XErrorEvent* pEvent)
{
    if (pDisplay == g_pCaptureDisplay.load()) {
        g_bCaptureError = true;
        return 0;
    }
    return g_pPreviousHandler ? g_pPreviousHandler(pDisplay, pEvent) : 0;
}

// Position of the lowest set bit, so 0xFF00 gives 8. An empty mask gives 0; testing nMask first
// keeps the loop from running forever on it.
int shiftOf(unsigned long nMask)
{
    int nShift = 0;
    while (nMask && !(nMask & 1)) {
        nMask >>= 1;
        ++nShift;
    }
    return nShift;
}

// Block size that brings a monitor near the working width: 1920 gives 2, 1280 gives 1 (1.33 rounds
// down) and 1440 gives 2 (1.5 rounds up). It is at least 1, since callers divide by it.
int reductionFor(int nWidth)
{
    return std::max(1, static_cast<int>(std::lround(nWidth / double(kWorkingWidthPx))));
}

}  // namespace

// Uses a short-lived connection of its own, so it needs no running capture. The outputs stay
// untouched when the display cannot be opened.
bool displaySize(const std::string& strDisplay, int& nWidth, int& nHeight)
{
    ::Display* pDisplay = XOpenDisplay(strDisplay.empty() ? nullptr : strDisplay.c_str());
    if (!pDisplay)
        return false;
    nWidth = DisplayWidth(pDisplay, DefaultScreen(pDisplay));
    nHeight = DisplayHeight(pDisplay, DefaultScreen(pDisplay));
    XCloseDisplay(pDisplay);
    return nWidth > 0 && nHeight > 0;
}

struct ScreenCapture::Display {
    ::Display* pDisplay = nullptr;
    Window root = 0;
    Visual* pVisual = nullptr;
    int nDepth = 0;
    bool bShm = false;
    XShmSegmentInfo shm{};
    XImage* pShmImage = nullptr;

    ~Display()
    {
        if (!pDisplay)
            return;
        releaseShm();
        // Errors of the detach arrive with this sync, while they are still
        // known to be ours; after the close the pointer may name another
        // connection.
        XSync(pDisplay, False);
        g_pCaptureDisplay = nullptr;
        XCloseDisplay(pDisplay);
    }

    void releaseShm()
    {
        if (!pShmImage)
            return;
        // The server is told to detach while the segment info is still intact. Destroying a
        // shared-memory image frees only its structure, so the mapping has to be dropped
        // separately with shmdt().
        XShmDetach(pDisplay, &shm);
        XDestroyImage(pShmImage);
        shmdt(shm.shmaddr);
        pShmImage = nullptr;
    }

    // Keeps one image and reuses it as long as the size stays the same; modules whose clipped
    // areas differ in size make it rebuild the segment at each change. After a failure pShmImage
    // is null, so the next call starts afresh.
    bool prepareShm(int nWidth, int nHeight)
    {
        if (pShmImage && pShmImage->width == nWidth && pShmImage->height == nHeight)
            return true;
        releaseShm();
        pShmImage = XShmCreateImage(pDisplay, pVisual, static_cast<unsigned>(nDepth), ZPixmap, nullptr, &shm,
                                    static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight));
        if (!pShmImage)
            return false;
        // Sized from bytes_per_line rather than from the width, because rows can carry padding.
        shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(pShmImage->bytes_per_line) * nHeight, IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            XDestroyImage(pShmImage);
            pShmImage = nullptr;
            return false;
        }
        shm.shmaddr = pShmImage->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        g_bCaptureError = false;
        // A true result only says that the request was queued. The sync waits until the server has
        // handled it, so a refusal shows up in g_bCaptureError and the removal mark below comes
        // after the server's attach.
        const bool bAttached = XShmAttach(pDisplay, &shm);
        XSync(pDisplay, False);
        // Marked for removal now; it goes when both sides have detached.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!bAttached || g_bCaptureError) {
            shmdt(shm.shmaddr);
            // The data pointer led into the segment just unmapped, so it is cleared before the
            // image is destroyed.
            pShmImage->data = nullptr;
            XDestroyImage(pShmImage);
            pShmImage = nullptr;
            return false;
        }
        return true;
    }
};

// The thread starts in the body, when the members it uses are initialised. The module pointers are
// not owned and must stay valid until stop() has joined the thread.
ScreenCapture::ScreenCapture(std::vector<Module*> modules, std::string strDisplay)
    : m_modules(std::move(modules)), m_strDisplay(std::move(strDisplay))
{
    m_thread = std::thread([this] {
        nameThisThread("vp-capture");
        run();
    });
}

ScreenCapture::~ScreenCapture()
{
    stop();
}

// May be called repeatedly, since a joined thread is no longer joinable. Setting the flag under
// the mutex keeps the worker from missing it between testing its condition and going to sleep. The
// join waits for a round under way to finish, because the loop over the modules does not look at
// m_bStop.
void ScreenCapture::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool ScreenCapture::captureOnce()
{
    std::unique_lock lock(m_mutex);
    if (m_bStop)
        return false;
    const std::uint64_t nTarget = m_nRequestsDone + 1;
    m_bCaptureNow = true;
    m_cv.notify_all();
    // Stopping ends the wait too; without that a caller would hang once the worker has left its
    // loop.
    m_cv.wait(lock, [&] { return m_bStop || m_nRequestsDone >= nTarget; });
    return m_bDisplayOk.load() && m_nRequestsDone >= nTarget;
}

// On failure the module keeps its previous picture and the capture count stays as it is. A monitor
// lying wholly off the screen is no failure: it gets an all-black picture.
bool ScreenCapture::captureModule(Display& display, Module& module)
{
    const RectI& monitor = module.optics().monitor();
    XWindowAttributes attrs{};
    // Asked anew for each grab because the screen can be resized at run time, and a request
    // reaching outside the root window fails with an X error.
    if (!XGetWindowAttributes(display.pDisplay, display.root, &attrs))
        return false;
    const int nX0 = std::max(monitor.nX, 0);
    const int nY0 = std::max(monitor.nY, 0);
    const int nX1 = std::min(monitor.nX + monitor.nWidth, attrs.width);
    const int nY1 = std::min(monitor.nY + monitor.nHeight, attrs.height);

    // Taken from the unclipped monitor width, so the picture keeps its size and block grid when
    // part of the monitor is off screen. A 1920 x 1080 monitor gives factor 2 and a 960 x 540
    // picture.
    const int nFactor = reductionFor(monitor.nWidth);
    auto pPicture = std::make_shared<cv::Mat>(std::max(1, monitor.nHeight / nFactor),
                                              std::max(1, monitor.nWidth / nFactor), CV_8UC1, cv::Scalar(0));
    if (nX1 > nX0 && nY1 > nY0) {
        const int nWidth = nX1 - nX0;
        const int nHeight = nY1 - nY0;
        XImage* pImage = nullptr;
        bool bOwned = false;
        g_bCaptureError = false;
        // If the segment cannot be prepared, shared memory is given up for the rest of this
        // connection. A failed XShmGetImage, in contrast, falls back for this one grab only.
        if (display.bShm && display.prepareShm(nWidth, nHeight)) {
            if (XShmGetImage(display.pDisplay, display.root, display.pShmImage, nX0, nY0, AllPlanes))
                pImage = display.pShmImage;
            XSync(display.pDisplay, False);
        } else {
            display.bShm = false;
        }
        if (!pImage || g_bCaptureError) {
            // Clears the error of the shared-memory attempt, which would otherwise make a
            // successful XGetImage look failed.
            g_bCaptureError = false;
            pImage = XGetImage(display.pDisplay, display.root, nX0, nY0, static_cast<unsigned>(nWidth),
                               static_cast<unsigned>(nHeight), AllPlanes, ZPixmap);
            XSync(display.pDisplay, False);
            // Only an image from XGetImage is destroyed here; the shared one stays with Display
            // for the next grab.
            bOwned = pImage != nullptr;
        }
        if (!pImage || g_bCaptureError) {
            if (bOwned)
                XDestroyImage(pImage);
            return false;
        }
        const int nRShift = shiftOf(pImage->red_mask);
        const int nGShift = shiftOf(pImage->green_mask);
        const int nBShift = shiftOf(pImage->blue_mask);
        const unsigned long nRMax = pImage->red_mask >> nRShift;
        const unsigned long nGMax = pImage->green_mask >> nGShift;
        const unsigned long nBMax = pImage->blue_mask >> nBShift;
        // This layout can be read with a plain copy and fixed shifts. Others go through XGetPixel
        // with the shifts and maxima derived from the masks.
        const bool bFast32 = pImage->bits_per_pixel == 32 && pImage->red_mask == 0xFF0000
            && pImage->green_mask == 0xFF00 && pImage->blue_mask == 0xFF && pImage->byte_order == LSBFirst;
        // Average nFactor x nFactor blocks of luminance into the picture.
        const int nOffX = nX0 - monitor.nX;
        const int nOffY = nY0 - monitor.nY;
        // Blocks that are only partly inside the grabbed area stay black. With monitor.nX = -5 and
        // factor 2, nOffX is 5 and px starts at 2; its block would begin at source column -1 and
        // is skipped, and px 3 begins at column 1.
        for (int py = nOffY / nFactor; py < pPicture->rows; ++py) {
            const int nSy0 = py * nFactor - nOffY;
            if (nSy0 + nFactor > nHeight)
                break;
            if (nSy0 < 0)
                continue;
            std::uint8_t* pOut = pPicture->ptr<std::uint8_t>(py);
            for (int px = nOffX / nFactor; px < pPicture->cols; ++px) {
                const int nSx0 = px * nFactor - nOffX;
                if (nSx0 + nFactor > nWidth)
                    break;
                if (nSx0 < 0)
                    continue;
                unsigned nSum = 0;
                for (int dy = 0; dy < nFactor; ++dy) {
                    for (int dx = 0; dx < nFactor; ++dx) {
                        unsigned nR = 0;
                        unsigned nG = 0;
                        unsigned nB = 0;
                        if (bFast32) {
                            std::uint32_t nPixel = 0;
                            std::memcpy(&nPixel,
                                        pImage->data + static_cast<std::ptrdiff_t>(nSy0 + dy) * pImage->bytes_per_line
                                            + (nSx0 + dx) * 4,
                                        4);
                            nR = (nPixel >> 16) & 0xFF;
                            nG = (nPixel >> 8) & 0xFF;
                            nB = nPixel & 0xFF;
                        } else {
                            const unsigned long nPixel = XGetPixel(pImage, nSx0 + dx, nSy0 + dy);
                            // Scales a channel of any depth to 0..255: a five-bit 16 becomes 16 *
                            // 255 / 31 = 131. An absent mask gives 0 instead of a division by
                            // zero.
                            nR = nRMax ? static_cast<unsigned>(((nPixel & pImage->red_mask) >> nRShift) * 255 / nRMax) : 0;
                            nG = nGMax ? static_cast<unsigned>(((nPixel & pImage->green_mask) >> nGShift) * 255 / nGMax) : 0;
                            nB = nBMax ? static_cast<unsigned>(((nPixel & pImage->blue_mask) >> nBShift) * 255 / nBMax) : 0;
                        }
                        // The weights add up to 256, so the shift by 8 maps white back to exactly
                        // 255.
                        nSum += (77 * nR + 150 * nG + 29 * nB) >> 8;
                    }
                }
                pOut[px] = static_cast<std::uint8_t>(nSum / static_cast<unsigned>(nFactor * nFactor));
            }
        }
        if (bOwned)
            XDestroyImage(pImage);
    }
    // Each grab fills a newly allocated picture, so one handed over earlier is not written again
    // here.
    module.setPicture(std::move(pPicture));
    m_nCaptures.fetch_add(1);
    return true;
}

void ScreenCapture::run()
{
    auto pDisplay = std::make_unique<Display>();
    pDisplay->pDisplay = XOpenDisplay(m_strDisplay.empty() ? nullptr : m_strDisplay.c_str());
    if (pDisplay->pDisplay) {
        g_pCaptureDisplay = pDisplay->pDisplay;
        XErrorHandler pOld = XSetErrorHandler(captureErrorHandler);
        // Our own handler can already be installed by another capture object. Storing it as the
        // previous one would make it call itself without end for foreign errors.
        if (pOld != captureErrorHandler)
            g_pPreviousHandler = pOld;
        const int nScreen = DefaultScreen(pDisplay->pDisplay);
        pDisplay->root = RootWindow(pDisplay->pDisplay, nScreen);
        pDisplay->pVisual = DefaultVisual(pDisplay->pDisplay, nScreen);
        pDisplay->nDepth = DefaultDepth(pDisplay->pDisplay, nScreen);
        pDisplay->bShm = XShmQueryExtension(pDisplay->pDisplay);
        m_bDisplayOk = true;
    }

    using Steady = std::chrono::steady_clock;
    std::vector<Steady::time_point> last(m_modules.size(), Steady::time_point{});
    std::unique_lock lock(m_mutex);
    while (!m_bStop) {
        if (!m_bDisplayOk) {
            // Without a display only answer capture requests (with failure).
            if (m_bCaptureNow) {
                m_bCaptureNow = false;
                ++m_nRequestsDone;
                m_cv.notify_all();
            }
            m_cv.wait(lock, [&] { return m_bStop || m_bCaptureNow; });
            continue;
        }
        // Taken and cleared under the lock, so a request that comes in during the round raises the
        // flag again and starts another. The lock is released for the grabs so that callers are
        // not held up by them.
        const bool bNow = m_bCaptureNow;
        m_bCaptureNow = false;
        lock.unlock();
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            // A module that sends nothing needs no picture.
            if (!bNow && !m_modules[i]->isStreaming())
                continue;
            const int nIntervalMs = m_modules[i]->pictureMatters() ? kFastIntervalMs : kSlowIntervalMs;
            const auto now = Steady::now();
            if (!bNow && now < last[i] + std::chrono::milliseconds(nIntervalMs))
                continue;
            captureModule(*pDisplay, *m_modules[i]);
            // Set after a failed grab too, so a failing module is retried at its normal interval.
            // The time was taken before the grab, which makes the interval run from start to
            // start.
            last[i] = now;
        }
        lock.lock();
        if (bNow) {
            ++m_nRequestsDone;
            m_cv.notify_all();
        }
        // A module can start needing its picture at any moment, so look
        // again at the fast rate.
        m_cv.wait_for(lock, std::chrono::milliseconds(kFastIntervalMs), [&] { return m_bStop || m_bCaptureNow; });
    }
    lock.unlock();
    const bool bHandlerSet = pDisplay->pDisplay != nullptr;
    // Must come before the handler is put back, because the closing sync can still deliver errors
    // of this connection.
    pDisplay.reset();
    if (bHandlerSet) {
        // Put the replaced handler back, unless someone replaced ours meanwhile.
        XErrorHandler pCurrent = XSetErrorHandler(g_pPreviousHandler);
        if (pCurrent != captureErrorHandler)
            XSetErrorHandler(pCurrent);
    }
}

}  // namespace slate::sim
