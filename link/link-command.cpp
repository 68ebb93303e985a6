// Command packets to a camera module, the input drain and the version query.

#include <vector>

#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {

constexpr int kSendAttempts = 10;
constexpr int kSendRetryWaitMs = 10;
constexpr FT_DWORD kDrainReadBytes = 65536;
constexpr int kVersionAttempts = 20;
constexpr int kVersionPollWaitMs = 10;
constexpr int kVersionOutputMode = 0;

}  // namespace

bool ProjectorLink::isCamera(int nDevNum) const
{
    return m_pStore && nDevNum >= 0 && nDevNum < kCameraCount;
}

FT_HANDLE ProjectorLink::cameraHandle(int nDevNum) const
{
    return isCamera(nDevNum) ? m_pStore->deviceHandle(nDevNum) : nullptr;
}

bool ProjectorLink::sendCommand(int nDevNum, int nCommand, int nFirst, int nSecond, int nThird,
                                int nWaitMs)
{
    if (!isCamera(nDevNum))
        return false;
    const FT_HANDLE hDevice = cameraHandle(nDevNum);
    const CommandPacket packet = buildCommandPacket(nCommand, nFirst, nSecond, nThird);
    bool bWritten = false;
    for (int nAttempt = 0; nAttempt < kSendAttempts && !bWritten; ++nAttempt) {
        if (nAttempt > 0)
            m_pSleeper->sleepMs(kSendRetryWaitMs);
        FT_DWORD nWritten = 0;
        bWritten = write(hDevice, packet.data(), kPacketBytes, &nWritten) == FT_OK;
    }
    if (!bWritten) {
        m_bCommandFailed = true;
        m_nRefusedCommands.fetch_add(1);
    }
    if (nWaitMs > 0)
        m_pSleeper->sleepMs(nWaitMs);
    return bWritten;
}

LinkStatus ProjectorLink::drainInput(int nDevNum, int nWaitMs, int nMostReads)
{
    if (!isCamera(nDevNum))
        return kLinkUnbound;
    if (nWaitMs > 0)
        m_pSleeper->sleepMs(nWaitMs);
    const FT_HANDLE hDevice = cameraHandle(nDevNum);
    std::vector<std::uint8_t> buffer(kDrainReadBytes);
    LinkStatus nStatus = kLinkOk;
    int nReads = 0;
    FT_DWORD nDelivered = 0;
    do {
        nDelivered = 0;
        nStatus = read(hDevice, buffer.data(), kDrainReadBytes, &nDelivered);
        ++nReads;
    } while (nDelivered > 0 && nReads < nMostReads);
    return nStatus;
}

bool ProjectorLink::setStream(int nDevNum, int nOn, int nWaitMs)
{
    const bool bSent = sendCommand(nDevNum, kCmdStream, 0, 0, nOn == 1 ? 1 : 0, nWaitMs);
    if (nOn == 0) {
        sendCommand(nDevNum, kCmdFlush, 0, 0, kFlushParameter, kPacketWaitMs);
        drainInput(nDevNum, kStopDrainWaitMs, kStopDrainMostReads);
    }
    return bSent;
}

void ProjectorLink::stopStream(int nDevNum)
{
    setStream(nDevNum, 0, kPacketWaitMs);
}

void ProjectorLink::startStream(int nDevNum)
{
    setStream(nDevNum, 1, kPacketWaitMs);
}

bool ProjectorLink::setOutputMode(int nDevNum, int nOutputMode, int nWaitMs)
{
    return sendCommand(nDevNum, kCmdOutputMode, 0, 0, nOutputMode, nWaitMs);
}

bool ProjectorLink::writeRegister(int nDevNum, int nAddress, int nValue)
{
    return writeSensor(nDevNum, nAddress, nValue, kPacketWaitMs);
}

bool ProjectorLink::writeSensor(int nDevNum, int nAddress, int nValue, int nWaitMs)
{
    return sendCommand(nDevNum, kCmdWriteRegister, 0, nAddress, nValue, nWaitMs);
}

QString ProjectorLink::readFirmwareVersion(int nDevNum)
{
    if (!isCamera(nDevNum))
        return {};
    setOutputMode(nDevNum, kVersionOutputMode, kPacketWaitMs);
    stopStream(nDevNum);

    sendCommand(nDevNum, kCmdFirmwareVersion, 0, 0, 0, 0);
    const FT_HANDLE hDevice = cameraHandle(nDevNum);
    std::uint8_t answer[2] = {0, 0};
    for (int nAttempt = 0; nAttempt < kVersionAttempts; ++nAttempt) {
        m_pSleeper->sleepMs(kVersionPollWaitMs);
        FT_DWORD nDelivered = 0;
        // A successful read ends the wait even when it brought fewer bytes.
        if (read(hDevice, answer, sizeof(answer), &nDelivered) == FT_OK)
            return firmwareVersionText(answer[0], answer[1]);
    }
    return {};
}

}  // namespace slate
