#pragma once
// ProjectorLink: everything the program says to a camera module. It owns the
// run-time binding of the D2XX library and the handles opened at discovery,
// sends the six-byte command packets, switches the module modes and programs
// the sensor through the register image, and keeps the calibration block in
// a single module's EEPROM user area.
//
// Every call but read(), queueStatus() and setReadTimeout() comes from the
// GUI thread, after the controller has stopped the worker's reading; those
// three the worker makes on the handle it reads. The link has no lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <QString>

#include "link-d2xx-api.h"
#include "link-module-mode.h"
#include "link-protocol.h"
#include "platform-library.h"
#include "platform-sleeper.h"

namespace slate {

class ConfigStore;
class LinkNotifier;

class ProjectorLink {
public:
    static constexpr int kHandleSlots = 4;
    static constexpr int kSerialBufBytes = 16;
    // The read timeout every handle is opened with: a read comes back within
    // it with what has arrived.
    static constexpr FT_ULONG kReadTimeoutMs = 1;

    // Binds the system's D2XX library (program folder first, then the loader).
    ProjectorLink(ConfigStore* pStore, LinkNotifier* pNotifier, Sleeper& sleeper = systemSleeper());
    // Binds through the given loader: a library by path, or a test's table.
    ProjectorLink(ConfigStore* pStore, LinkNotifier* pNotifier,
                  std::unique_ptr<LibraryLoader> pLoader, Sleeper& sleeper = systemSleeper());

    // A read still hung at the end is ended by closing its handle.
    ~ProjectorLink();
    ProjectorLink(const ProjectorLink&) = delete;
    ProjectorLink& operator=(const ProjectorLink&) = delete;

    // ---- binding and discovery
    // Loads the library and looks up every entry point; false (after the one
    // warning) when the library or an entry point is missing. The link stays
    // usable either way: unbound calls fail with kLinkUnbound.
    bool bindLibrary();
    const D2xxApi& api() const { return m_Api; }

    // Closes whatever is open, then opens and configures devices 0..count-1.
    bool openAll(std::uint16_t nCount);
    // Whether device slot i is the camera module's FT232H bridge; on
    // acceptance vendorId(), productId() and serialBuffer() describe it.
    bool checkDevice(int i);
    FT_HANDLE deviceHandle(int i) const;
    const std::array<char, kSerialBufBytes>& serialBuffer() const { return m_SerialBuf; }
    std::uint16_t vendorId() const { return m_nVendorId; }
    std::uint16_t productId() const { return m_nProductId; }
    // kLinkOk, kChecksumReadFailed, or kChecksumRepaired after fixing word 127.
    LinkStatus verifyEepromChecksum(FT_HANDLE hDevice);

    // ---- D2XX pass-through (kLinkUnbound without a call when unbound)
    // Also waits for a hung read on that handle, which the close ends, and
    // forgets the handle, so that openAll does not close it again.
    LinkStatus close(FT_HANDLE hDevice);
    LinkStatus read(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pRead);
    LinkStatus write(FT_HANDLE hDevice, const void* pBuffer, FT_DWORD nLength, FT_DWORD* pWritten);
    LinkStatus purge(FT_HANDLE hDevice, FT_ULONG nMask);
    // Locations of every device; the low 16 bits of *pCount are cleared first.
    LinkStatus listLocations(FT_DWORD* pLocations, FT_DWORD* pCount);
    LinkStatus eeRead(FT_HANDLE hDevice, FT_PROGRAM_DATA* pData);
    // Fails on a handle whose device has gone, also after it came back.
    LinkStatus queueStatus(FT_HANDLE hDevice, FT_DWORD* pBytes);
    // The handle's read timeout; its write timeout stays the one it was
    // opened with.
    LinkStatus setReadTimeout(FT_HANDLE hDevice, FT_ULONG nReadMs);
    // These tell the user when their entry point is unbound.
    LinkStatus countDevices(FT_DWORD* pCount);
    LinkStatus uaWrite(FT_HANDLE hDevice, const std::uint8_t* pData, FT_DWORD nLength);
    LinkStatus uaRead(FT_HANDLE hDevice, std::uint8_t* pData, FT_DWORD nLength, FT_DWORD* pRead);
    LinkStatus uaSize(FT_HANDLE hDevice, FT_DWORD* pSize);
    LinkStatus eeReadWord(FT_HANDLE hDevice, FT_DWORD nWordOffset, FT_WORD* pWord);
    LinkStatus eeWriteWord(FT_HANDLE hDevice, FT_DWORD nWordOffset, FT_WORD nWord);

    // ---- command exchange (camera nDevNum's handle in the store)
    // True when one of up to 10 attempts wrote the packet; the wait follows
    // either way.
    bool sendCommand(int nDevNum, int nCommand, int nFirst, int nSecond, int nThird, int nWaitMs);
    // How a drain ends: a running stream gets one purge (what came under the
    // old settings goes); a stopped one is purged, watched until it falls
    // quiet, and purged again.
    enum class DrainEnd { Purged, Quiet };
    // Throws away what the module sent without reading: a read can hang past
    // any timeout, and this runs on the GUI thread. The calls the module sees
    // never depend on timing. The status of the last driver call, or
    // kDrainOverran (and the mode change fails) when the module did not fall
    // quiet, or the calls took longer than kDrainBoundMs.
    LinkStatus drainInput(int nDevNum, int nWaitMs, DrainEnd eEnd);

    // ---- module modes and sensor settings
    // False when a packet of the sequence could not be written.
    bool setModuleMode(int nDevNum, ModuleMode eMode);
    // Packets that could not be written since the link was made (all its
    // attempts refused); a step compares it before and after.
    unsigned refusedCommands() const { return m_nRefusedCommands.load(); }
    void applyModeSettings(int nDevNum, RegisterSet eSet);
    // on == 1 starts the stream; on == 0 stops it and drains the input.
    bool setStream(int nDevNum, int nOn, int nWaitMs);
    bool setOutputMode(int nDevNum, int nOutputMode, int nWaitMs);
    bool writeRegister(int nDevNum, int nAddress, int nValue);
    // "major.minor", or empty when the module did not answer. *pStatus is
    // kReadHung when the answer's read did not come back within
    // kGuiReadBoundMs: the caller then treats the module as lost and closes
    // it, which ends that read.
    QString readFirmwareVersion(int nDevNum, LinkStatus* pStatus = nullptr);
    // The bound of a read made for the GUI thread (kGuiReadBoundMs unless set).
    void setReadBoundMs(int nMs) { m_nReadBoundMs = nMs; }

    // Gain steps of the automatic calibration; the state is shared by both
    // cameras.
    void setGainStep(int nStep, int nSend, int nDevNum);
    void gainStepDown(int nDevNum);
    void gainStepDefault(int nDevNum);
    void addGainOffset(int nAmount) { m_nGainOffset += nAmount; }
    void resetGainOffset() { m_nGainOffset = 0; }
    int gainValue() const { return m_nGainValue; }
    int gainIndex() const { return m_nGainIndex; }
    int gainOffset() const { return m_nGainOffset; }

    // ---- module EEPROM block (camera 0, one module only)
    // Each asks the user area's size first: kUserAreaTooSmall (told to the
    // user once) when the block does not fit, and then nothing is written or
    // read, so the caller keeps the calibration on the PC instead.
    LinkStatus writeModuleFlags();
    LinkStatus writeCalibrationToModule();
    // kLinkOk, or the failed read's status with the store untouched.
    LinkStatus readCalibrationFromModule();

private:
    template <typename Fn>
    bool resolveEntry(Fn& pEntry, const char* pName);
    void notifyInformation(const char* pText);
    void notifyWarning(const char* pText);
    bool isCamera(int nDevNum) const;
    FT_HANDLE cameraHandle(int nDevNum) const;

    bool writeSensor(int nDevNum, int nAddress, int nValue, int nWaitMs);
    void stopStream(int nDevNum);
    void startStream(int nDevNum);
    void applyFixedLists(int nDevNum, RegisterSet eSet);
    void applyGroup64(int nDevNum, RegisterSet eSet);
    void applyGroupAC(int nDevNum, RegisterSet eSet);
    void applyGroup63(int nDevNum, RegisterSet eSet);
    void applyGroup13(int nDevNum, RegisterSet eSet);
    void applyGroup3E(int nDevNum, RegisterSet eSet);
    void applyGroup46(int nDevNum, RegisterSet eSet);
    void applyGroupA6(int nDevNum, RegisterSet eSet);
    // A read on a thread of its own, waited for at most nBoundMs.
    LinkStatus boundedRead(FT_HANDLE hDevice, std::uint8_t* pBuffer, FT_DWORD nLength, FT_DWORD* pRead,
                           int nBoundMs);
    LinkStatus writeUserArea(const std::uint8_t* pData, FT_DWORD nLength);
    // kLinkOk when the whole block fits into camera 0's user area.
    LinkStatus checkUserAreaFits();
    // EEPROM access gets one more try after a short pause; the last status.
    template <typename Fn>
    LinkStatus retryEepromOnce(Fn&& fnAccess);

    D2xxApi m_Api;
    ConfigStore* m_pStore;
    std::array<FT_HANDLE, kHandleSlots> m_hDevice{};
    std::uint16_t m_nVendorId = 0;
    std::uint16_t m_nProductId = 0;
    std::array<char, kSerialBufBytes> m_SerialBuf{};
    int m_nGainValue = 15;
    int m_nGainIndex = 0;
    int m_nGainOffset = 0;
    bool m_bUserAreaTold = false;
    bool m_bCommandFailed = false;  // a packet failed since the mode change began
    std::atomic<unsigned> m_nRefusedCommands{0};  // the worker's gain steps write too

    // A bounded read that did not come back, until its handle is closed.
    int m_nReadBoundMs = kGuiReadBoundMs;
    std::thread m_hungReader;
    FT_HANDLE m_hHungReader = nullptr;

    LinkNotifier* m_pNotifier;
    std::unique_ptr<LibraryLoader> m_pLoader;
    Sleeper* m_pSleeper;
};

template <typename Fn>
LinkStatus ProjectorLink::retryEepromOnce(Fn&& fnAccess)
{
    constexpr int kEepromRetryWaitMs = 1;
    LinkStatus nStatus = fnAccess();
    if (nStatus != kLinkOk) {
        m_pSleeper->sleepMs(kEepromRetryWaitMs);
        nStatus = fnAccess();
    }
    return nStatus;
}

}  // namespace slate
