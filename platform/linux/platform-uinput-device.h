#pragma once
// One uinput node and the device made on it: the set-up calls, creation
// over a desktop's size, and writing whole frames of events.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <linux/input.h>

namespace slate {

// Frames of input events, written in one call each.
class InputEventWriter {
public:
    explicit InputEventWriter(int nFd) : m_nFd(nFd) {}
    void add(std::uint16_t nType, std::uint16_t nCode, int nValue);
    // Closes the frame with SYN_REPORT.
    void report();
    // False when the write failed; the events are gone either way.
    bool write();
    const std::vector<input_event>& pending() const { return m_events; }

private:
    int m_nFd;
    std::vector<input_event> m_events;
};

class UinputDevice {
public:
    struct Axis {
        std::uint16_t nCode;
        int nMin;
        int nMax;
    };
    struct Layout {
        const char* pName;
        std::uint16_t nProduct;
        std::vector<std::uint16_t> keys;
        std::vector<Axis> axes;
        bool bDirect = false;  // a touch screen: positions are on the display
    };

    explicit UinputDevice(const std::string& strPath);
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    bool isOpen() const { return m_nFd >= 0; }
    bool isCreated() const { return m_bCreated; }
    int fd() const { return m_nFd; }
    // The open's or the last set-up's failure.
    const std::string& failure() const { return m_strFailure; }

    // (Re-)creates the device; axis ranges are fixed at creation.
    bool create(const Layout& layout);
    void destroy();

    // The device spanning a desktop of that size: made anew only when the
    // size changed (a failure is logged). True when it was made anew.
    bool span(int nWidth, int nHeight, const std::function<Layout(int, int)>& makeLayout);
    // Why there is no device, for the log.
    std::string unavailableReason() const;

private:
    int m_nFd = -1;
    bool m_bCreated = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::string m_strPath;
    std::string m_strFailure;
};

}  // namespace slate
