// Command packets to a camera module, the input drain and the version query.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QDebug>

#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {

constexpr int kSendAttempts = 10;
constexpr int kSendRetryWaitMs = 10;
constexpr int kVersionAttempts = 20;
constexpr int kVersionPollWaitMs = 10;
constexpr int kVersionOutputMode = 0;
constexpr FT_DWORD kVersionAnswerBytes = 2;
// The stop's drain watches the queue at this pace until it stays the same.
constexpr int kDrainPollMs = 2;
constexpr int kDrainMostPolls = kDrainBoundMs / kDrainPollMs;

}  // namespace

// Also false without a store, which is what lets cameraHandle() use m_pStore unchecked.
bool ProjectorLink::isCamera(int nDevNum) const
{
    return m_pStore && nDevNum >= 0 && nDevNum < kCameraCount;
}

// The handle comes from the store, by camera number, and not from the slots openAll() fills.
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

LinkStatus ProjectorLink::drainInput(int nDevNum, int nWaitMs, DrainEnd eEnd)
{
    if (!isCamera(nDevNum))
        return kLinkUnbound;
    if (nWaitMs > 0)
        m_pSleeper->sleepMs(nWaitMs);
    // A fixed pair of purges around the watch, never "purge while bytes
    // come": how many would then depend on timing, and a replayed session
    // would no longer see the same calls.
    const FT_HANDLE hDevice = cameraHandle(nDevNum);
    const auto start = std::chrono::steady_clock::now();
    const auto overran = [&start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kDrainBoundMs);
    };
    const auto overrun = [this] {
        // Fails the mode change, so the caller treats the module as lost.
        m_bCommandFailed = true;
        return kDrainOverran;
    };
    LinkStatus nStatus = purge(hDevice, FT_PURGE_RX);
    if (nStatus != kLinkOk || eEnd == DrainEnd::Purged)
        return overran() ? overrun() : nStatus;
    // Quiet: the count did not change over one poll. Bytes still coming
    // after the stop are the old mode's, and go with the second purge.
    bool bQuiet = false;
    FT_DWORD nBefore = 0;
    for (int nPoll = 0; nPoll < kDrainMostPolls && !bQuiet && !overran(); ++nPoll) {
        if (nPoll > 0)
            m_pSleeper->sleepMs(kDrainPollMs);
        FT_DWORD nQueued = 0;
        nStatus = queueStatus(hDevice, &nQueued);
        if (nStatus != kLinkOk)
            return nStatus;
        bQuiet = nPoll > 0 && nQueued == nBefore;
        nBefore = nQueued;
    }
    if (!bQuiet || overran())
        return overrun();
    nStatus = purge(hDevice, FT_PURGE_RX);
    return overran() ? overrun() : nStatus;
}

bool ProjectorLink::setStream(int nDevNum, int nOn, int nWaitMs)
{
    const bool bSent = sendCommand(nDevNum, kCmdStream, 0, 0, nOn == 1 ? 1 : 0, nWaitMs);
    if (nOn == 0) {
        sendCommand(nDevNum, kCmdFlush, 0, 0, kFlushParameter, kPacketWaitMs);
        drainInput(nDevNum, kStopDrainWaitMs, DrainEnd::Quiet);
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

QString ProjectorLink::readFirmwareVersion(int nDevNum, LinkStatus* pStatus)
{
    if (pStatus)
        *pStatus = kLinkOk;
    if (!isCamera(nDevNum))
        return {};
    setOutputMode(nDevNum, kVersionOutputMode, kPacketWaitMs);
    stopStream(nDevNum);

    sendCommand(nDevNum, kCmdFirmwareVersion, 0, 0, 0, 0);
    const FT_HANDLE hDevice = cameraHandle(nDevNum);
    std::uint8_t answer[kVersionAnswerBytes] = {0, 0};
    // Read only once the answer is queued, and on a thread of its own: this
    // is the GUI thread, and a read can hang with its transfer.
    for (int nAttempt = 0; nAttempt < kVersionAttempts; ++nAttempt) {
        m_pSleeper->sleepMs(kVersionPollWaitMs);
        FT_DWORD nQueued = 0;
        if (queueStatus(hDevice, &nQueued) != kLinkOk)
            continue;
        // Fewer bytes than an answer are taken once the polls are over.
        if (nQueued < kVersionAnswerBytes && (nQueued == 0 || nAttempt + 1 < kVersionAttempts))
            continue;
        FT_DWORD nDelivered = 0;
        const FT_DWORD nWanted = std::min<FT_DWORD>(nQueued, kVersionAnswerBytes);
        const LinkStatus nStatus = boundedRead(hDevice, answer, nWanted, &nDelivered, m_nReadBoundMs);
        if (nStatus == kReadHung) {
            if (pStatus)
                *pStatus = kReadHung;
            return {};
        }
        if (nStatus == kLinkOk)
            return firmwareVersionText(answer[0], answer[1]);
    }
    return {};
}

LinkStatus ProjectorLink::boundedRead(FT_HANDLE hDevice, std::uint8_t* pBuffer, FT_DWORD nLength, FT_DWORD* pRead,
                                      int nBoundMs)
{
    *pRead = 0;
    // One hung read at a time: its module is being given up already.
    if (m_hungReader.joinable())
        return kReadHung;
    // Shared with the reader, which may outlive this call.
    struct Exchange {
        std::mutex mutex;
        std::condition_variable done;
        bool bDone = false;
        LinkStatus nStatus = kLinkOk;
        FT_DWORD nRead = 0;
        std::vector<std::uint8_t> bytes;
    };
    auto pExchange = std::make_shared<Exchange>();
    pExchange->bytes.resize(nLength);
    std::thread reader([this, hDevice, nLength, pExchange] {
        FT_DWORD nRead = 0;
        const LinkStatus nStatus = read(hDevice, pExchange->bytes.data(), nLength, &nRead);
        std::lock_guard lock(pExchange->mutex);
        pExchange->nStatus = nStatus;
        pExchange->nRead = std::min(nRead, nLength);
        pExchange->bDone = true;
        pExchange->done.notify_one();
    });
    std::unique_lock lock(pExchange->mutex);
    if (!pExchange->done.wait_for(lock, std::chrono::milliseconds(nBoundMs), [&] { return pExchange->bDone; })) {
        lock.unlock();
        qWarning() << "link: a read has not come back within" << nBoundMs << "ms";
        m_hungReader = std::move(reader);
        m_hHungReader = hDevice;
        return kReadHung;
    }
    lock.unlock();
    reader.join();
    std::copy_n(pExchange->bytes.begin(), pExchange->nRead, pBuffer);
    *pRead = pExchange->nRead;
    return pExchange->nStatus;
}

}  // namespace slate
