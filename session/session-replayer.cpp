/*
 * Sorts a recorded session into one timeline per open and answers the D2XX calls from those
 * timelines. load fills m_opened and m_deviceCalls, and after that the program's opens take the
 * recorded ones in order. Writes, purges and resets go through outbound, which compares them,
 * stamps their replay time and wakes waiting reads. read and getQueueStatus hand out a chunk once
 * the outbound calls recorded before it were made and its recorded delay has passed. The public
 * calls that touch replay state take m_mutex, and the private helpers other than openNext and
 * outbound expect it to be held already.
 */
#include "session-replayer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace slate::session {

namespace {

// Reads this close together came out of one buffer; they are delivered as one.
constexpr std::uint64_t kMergeNs = 1'000'000;
// Handles are numbers of our own, far from any address.
constexpr std::uintptr_t kHandleBase = 0x5E550000;
constexpr std::size_t kShownBytes = 64;
// Bounds the chunks that one getQueueStatus call walks while it holds the mutex.
constexpr std::size_t kQueueScanChunks = 4096;
// The answer when neither this open nor an earlier one has a recorded latency query.
constexpr FT_UCHAR kDefaultLatencyMs = 16;
// The buffers the library's users size by its documentation: a damaged
// session must not write past them.
constexpr std::size_t kManufacturerBytes = 32;
constexpr std::size_t kManufacturerIdBytes = 16;
constexpr std::size_t kDescriptionBytes = 64;
constexpr std::size_t kSerialBytes = 16;
// Caps the entries written into a caller's array when all devices are listed.
constexpr std::uint64_t kMaxListed = 16;

std::string hex(const std::uint8_t* p, std::size_t n)
{
    return hexBytes(p, n, 0, kShownBytes);
}

// Key of a replay cursor: the call kind sits above bit 40 and the EEPROM word below it, so each
// word has a position of its own in the recording.
std::uint64_t callKey(CallKind eKind, std::uint64_t nWord)
{
    return (std::uint64_t(eKind) << 40) | (nWord & 0xFFFFFFFFFFull);
}

// EEPROM word calls must also agree on the word address, which is kept in e.a. Other kinds match
// on the kind alone, whatever nWord is.
bool matches(const Event& e, CallKind eKind, std::uint64_t nWord)
{
    if (e.eKind != eKind)
        return false;
    return (eKind != CallKind::ReadEE && eKind != CallKind::WriteEE) || e.a == nWord;
}

// Cuts the string to fit and ends it with a zero: 20 characters into a 16-byte buffer leave 15 and
// the terminator. nBufferBytes must be at least 1, or the subtraction wraps.
void copyString(char* pTarget, const std::string& s, std::size_t nBufferBytes)
{
    if (pTarget) {
        const std::size_t n = std::min(s.size(), nBufferBytes - 1);
        std::memcpy(pTarget, s.data(), n);
        pTarget[n] = '\0';
    }
}

}  // namespace

bool Replayer::loadFile(const std::string& strPath, std::string& strError)
{
    std::string bytes;
    if (!readWholeFile(strPath, bytes, strError))
        return false;
    if (!load(bytes, strError)) {
        strError = strPath + ": " + strError;
        return false;
    }
    return true;
}

// Events are taken in recorded order, because gates, chunk merging and handle reuse all depend on
// what came before. The local map leads from a recorded handle number to the latest open that was
// given it.
bool Replayer::load(std::string_view bytes, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    m_opened.clear();
    m_deviceCalls.clear();
    std::map<std::uint32_t, std::size_t> handles;
    const ReadResult result = readSession(bytes, [&](const Event& e) {
        // Set for every event, also those skipped below, so it ends as the time of the last one.
        m_nEndNs = e.nTimeNs;
        if (e.eKind == CallKind::Open || e.eKind == CallKind::OpenEx) {
            // A failed open gets an entry too, which keeps the index equal to the position among
            // all opens. Without a usable handle it simply collects no further events.
            m_opened.emplace_back();
            m_opened.back().open = e;
            if (e.nStatus == FT_OK && e.nHandle)
                handles[e.nHandle] = m_opened.size() - 1;
            return true;
        }
        if (e.eKind == CallKind::CreateDeviceInfoList || e.eKind == CallKind::ListDevices) {
            m_deviceCalls.push_back(e);
            return true;
        }
        const auto it = handles.find(e.nHandle);
        if (it == handles.end())
            return true;  // a handle the recording never opened
        Opened& o = m_opened[it->second];
        // The number of outbound calls recorded so far on this open. A chunk with gate 3 is held
        // back until the program has made three such calls itself.
        const std::uint32_t nGate = std::uint32_t(o.outbound.size());
        switch (e.eKind) {
        case CallKind::Read:
        case CallKind::GetQueueStatus:
            if (e.nStatus != FT_OK) {
                // Only the first failure is kept, with the gate and time at which it appeared. Its
                // chunk has no length, since it serves only to work out when the failure is due.
                if (!o.bHasFailure) {
                    o.bHasFailure = true;
                    o.failure = Chunk{e.nTimeNs, 0, 0, nGate};
                    o.nFailureStatus = e.nStatus;
                }
            } else if (e.eKind == CallKind::Read && !e.bytes.empty()) {
                const std::uint32_t nOffset = std::uint32_t(o.readBytes.size());
                o.readBytes.insert(o.readBytes.end(), e.bytes.begin(), e.bytes.end());
                Chunk* pLast = o.chunks.empty() ? nullptr : &o.chunks.back();
                // The time compared is that of the chunk's first read and does not move on, so a
                // chunk spans 1 ms at most: reads at 0, 0.6 and 1.2 ms give one chunk of two reads
                // and a second chunk. The gate must agree too, or bytes that followed a write
                // would be delivered before it. Extending the length is enough, because readBytes
                // only grows at its end.
                if (pLast && pLast->nGate == nGate && e.nTimeNs - pLast->nTimeNs <= kMergeNs)
                    pLast->nLength += std::uint32_t(e.bytes.size());
                else
                    o.chunks.push_back(Chunk{e.nTimeNs, nOffset, std::uint32_t(e.bytes.size()), nGate});
            }
            break;
        case CallKind::Write:
        case CallKind::Purge:
        case CallKind::ResetDevice: {
            const std::uint32_t nOffset = std::uint32_t(o.sentBytes.size());
            o.sentBytes.insert(o.sentBytes.end(), e.bytes.begin(), e.bytes.end());
            // The last field is the count written for a write and e.a otherwise, which outbound
            // compares as the mask of a purge.
            o.outbound.push_back(Outbound{e.eKind, e.nStatus, e.nTimeNs, nOffset,
                                          std::uint32_t(e.bytes.size()),
                                          e.eKind == CallKind::Write ? e.b : e.a});
            break;
        }
        case CallKind::Close:
            o.nCloseStatus = e.nStatus;
            // After a successful close the number may be given out again by a later open. A failed
            // close leaves it attached to this one.
            if (e.nStatus == FT_OK)
                handles.erase(it);
            break;
        default:
            o.calls.push_back(e);
            break;
        }
        return true;
    });
    // A session that breaks off with an error leaves nothing to replay, rather than the part read
    // before the error.
    if (!result.bOk) {
        m_opened.clear();
        m_deviceCalls.clear();
        strError = result.strError;
        return false;
    }
    // These two vectors do not grow during the replay, so their spare capacity can go. m_opened
    // itself must keep its size from here on, since read holds a pointer into it while it waits
    // with the mutex released.
    for (Opened& o : m_opened) {
        o.readBytes.shrink_to_fit();
        o.chunks.shrink_to_fit();
    }
    return true;
}

ReplayReport Replayer::report() const
{
    std::lock_guard lock(m_mutex);
    return m_report;
}

// Nanoseconds since the first call, which itself returns 0 and fixes m_start. The caller must hold
// m_mutex, as that first call writes both members.
std::uint64_t Replayer::nowNs()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_bStarted) {
        m_bStarted = true;
        m_start = now;
    }
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_start).count());
}

// Runs on from the last anchor at real speed: with recorded 5 s anchored to replay 2 s, a call at
// replay 2.5 s gives 5.5 s. Before the first anchor both values are 0 and the replay time itself
// comes back.
std::uint64_t Replayer::recordedNowNs()
{
    std::lock_guard lock(m_mutex);
    return m_nAnchorRecordedNs + (nowNs() - m_nAnchorReplayNs);
}

// False while a recorded open has not been taken yet. After that, each open must have handed out
// its last chunk or be held at a gate; a chunk that only waits for its time still counts as
// outstanding.
bool Replayer::streamsCaughtUp() const
{
    std::lock_guard lock(m_mutex);
    if (m_nNextOpen < m_opened.size())
        return false;
    return std::all_of(m_opened.begin(), m_opened.end(), [](const Opened& o) {
        return o.nChunk >= o.chunks.size() || o.chunks[o.nChunk].nGate > o.sentAtNs.size();
    });
}

// Ties the two clocks together at each open and at each outbound call that has a recorded
// counterpart, so a program that runs faster or slower than the recorded one does not drift away
// from it.
void Replayer::anchor(std::uint64_t nRecordedNs, std::uint64_t nReplayNs)
{
    m_nAnchorRecordedNs = nRecordedNs;
    m_nAnchorReplayNs = nReplayNs;
}

// A handle below kHandleBase, null included, wraps to a huge number and fails the size check. Null
// also comes back for an open that was closed or not yet taken.
Replayer::Opened* Replayer::opened(FT_HANDLE h)
{
    const std::uintptr_t n = reinterpret_cast<std::uintptr_t>(h) - kHandleBase;
    return n < m_opened.size() && m_opened[n].bOpen ? &m_opened[n] : nullptr;
}

// Callers must first check that c.nGate is no larger than sentAtNs.size(), since the gate's replay
// time is read from there. Example: a write recorded at 3.0 s and bytes at 3.2 s; if the program
// writes at replay 7.0 s, the bytes are due at 7.2 s. Gate 0 counts from the open instead.
std::uint64_t Replayer::deliverAtNs(const Opened& o, const Chunk& c) const
{
    // Bytes follow the last thing the program sent before them by as long
    // as they did in the recording.
    const std::uint64_t nRecorded = c.nGate ? o.outbound[c.nGate - 1].nTimeNs : o.open.nTimeNs;
    const std::uint64_t nReplay = c.nGate ? o.sentAtNs[c.nGate - 1] : o.nOpenedAtNs;
    return nReplay + (c.nTimeNs > nRecorded ? c.nTimeNs - nRecorded : 0);
}

// True once the recorded failure is due, which follows the same gate and delay as a chunk. The
// gate test has to come before deliverAtNs.
bool Replayer::failed(const Opened& o, std::uint64_t nNow) const
{
    return o.bHasFailure && o.failure.nGate <= o.sentAtNs.size() && deliverAtNs(o, o.failure) <= nNow;
}

// Runs with m_mutex held, so fnLog must not call back into a method that locks it. The first five
// texts are stored and logged, the sixth mismatch logs one closing notice, and later ones only
// raise the count.
void Replayer::mismatch(const std::string& strText)
{
    ++m_report.nMismatches;
    if (m_report.firstMismatches.size() < kMismatchesInFull) {
        m_report.firstMismatches.push_back(strText);
        if (fnLog)
            fnLog(strText);
    } else if (m_report.nMismatches == kMismatchesInFull + 1 && fnLog) {
        fnLog("further mismatches are counted, not shown");
    }
}

// Matches opens by their order alone: the index or name the program asks for is not looked at. An
// open beyond the last recorded one is counted and refused.
FT_STATUS Replayer::openNext(CallKind eKind, FT_HANDLE* pHandle)
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t nNow = nowNs();
    if (m_nNextOpen >= m_opened.size()) {
        ++m_report.nExtraOpens;
        return FT_DEVICE_NOT_FOUND;
    }
    // Each recorded open is used once, and its index becomes part of the handle: the third open
    // gets kHandleBase + 2. A handle from an earlier open therefore does not come back to life.
    const std::size_t k = m_nNextOpen++;
    Opened& o = m_opened[k];
    // A different kind of open is reported, but the open still goes ahead with the recorded
    // result.
    if (o.open.eKind != eKind)
        mismatch("open #" + std::to_string(k + 1) + ": the recording used " + toString(o.open.eKind)
                 + ", the program " + toString(eKind));
    anchor(o.open.nTimeNs, nNow);
    // A recorded failure has used up its place as well, so a program that tries again meets the
    // next recorded attempt.
    if (o.open.nStatus != FT_OK || !o.open.nHandle)
        return o.open.nStatus != FT_OK ? o.open.nStatus : FT_DEVICE_NOT_FOUND;
    o.bOpen = true;
    o.nOpenedAtNs = nNow;
    if (pHandle)
        *pHandle = reinterpret_cast<FT_HANDLE>(kHandleBase + k);
    return FT_OK;
}

FT_STATUS Replayer::open(int, FT_HANDLE* pHandle)
{
    return openNext(CallKind::Open, pHandle);
}

FT_STATUS Replayer::openEx(void*, FT_DWORD, FT_HANDLE* pHandle)
{
    return openNext(CallKind::OpenEx, pHandle);
}

// Waiting reads are woken so that they see bOpen cleared and return. The status is that of the
// last recorded close, or FT_OK if there was none.
FT_STATUS Replayer::close(FT_HANDLE h)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    o->bOpen = false;
    m_wake.notify_all();
    return o->nCloseStatus;
}

// First empties a chunk already begun, then loops: deliver what is due, return if the request is
// filled or timed out, otherwise sleep until something can change. A short read is reported as
// FT_OK with the smaller count in *pRead.
FT_STATUS Replayer::read(FT_HANDLE h, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead)
{
    std::unique_lock lock(m_mutex);
    Opened* o = opened(h);
    if (pRead)
        *pRead = 0;
    if (!o)
        return FT_INVALID_HANDLE;
    auto* pOut = static_cast<std::uint8_t*>(pBuffer);
    FT_DWORD nGot = 0;
    // The rest of a chunk already begun was due when it began: the program's
    // one-byte reads of a spot frame need no clock.
    if (!o->bHasFailure && o->nChunk < o->chunks.size() && o->nChunkPos > 0) {
        // Not reached when the open has a recorded failure, since that may be due already and has
        // to be checked against the clock below.
        const Chunk& c = o->chunks[o->nChunk];
        const std::uint32_t nTake = std::min<std::uint32_t>(nToRead, c.nLength - std::uint32_t(o->nChunkPos));
        if (pOut)
            std::memcpy(pOut, o->readBytes.data() + c.nOffset + o->nChunkPos, nTake);
        nGot = nTake;
        o->nChunkPos += nTake;
        // Going back to 0 with each finished chunk keeps nChunkPos > 0 meaning that the current
        // chunk was begun, which is what the shortcut above tests.
        if (o->nChunkPos == c.nLength) {
            ++o->nChunk;
            o->nChunkPos = 0;
        }
        if (pRead)
            *pRead = nGot;
        // With 4 bytes left and 10 asked for, the 4 are kept in nGot and the loop below looks for
        // the other 6.
        if (nGot == nToRead)
            return FT_OK;
    }
    const FT_ULONG nTimeoutMs = o->nReadTimeoutMs;
    // Only used with a timeout other than 0; a timeout of 0 waits without a limit.
    const std::uint64_t nDeadline = nowNs() + std::uint64_t(nTimeoutMs) * 1'000'000;
    for (;;) {
        const std::uint64_t nNow = nowNs();
        // Tested before any delivery, so chunks not handed out by the time the failure is due stay
        // undelivered. Bytes already gathered are returned with FT_OK, and the next read reports
        // the failure.
        if (failed(*o, nNow)) {
            if (pRead)
                *pRead = nGot;
            return nGot ? FT_OK : o->nFailureStatus;
        }
        while (nGot < nToRead && o->nChunk < o->chunks.size()) {
            const Chunk& c = o->chunks[o->nChunk];
            // Stopping at the first chunk that is not due keeps the stream in order. The gate is
            // tested first because deliverAtNs relies on it.
            if (c.nGate > o->sentAtNs.size() || deliverAtNs(*o, c) > nNow)
                break;
            const std::uint32_t nTake = std::min<std::uint32_t>(nToRead - nGot, c.nLength - std::uint32_t(o->nChunkPos));
            if (pOut)
                std::memcpy(pOut + nGot, o->readBytes.data() + c.nOffset + o->nChunkPos, nTake);
            nGot += nTake;
            o->nChunkPos += nTake;
            if (o->nChunkPos == c.nLength) {
                ++o->nChunk;
                o->nChunkPos = 0;
            }
        }
        if (pRead)
            *pRead = nGot;
        if (nGot == nToRead || (nTimeoutMs && nNow >= nDeadline))
            return FT_OK;
        // The next moment something can change without the program: a chunk
        // or the failure coming due.
        std::uint64_t nWake = nTimeoutMs ? nDeadline : UINT64_MAX;
        // A chunk behind a closed gate sets no wake time: only an outbound call can open it, and
        // that call notifies m_wake.
        if (o->nChunk < o->chunks.size() && o->chunks[o->nChunk].nGate <= o->sentAtNs.size())
            nWake = std::min(nWake, deliverAtNs(*o, o->chunks[o->nChunk]));
        if (o->bHasFailure && o->failure.nGate <= o->sentAtNs.size())
            nWake = std::min(nWake, deliverAtNs(*o, o->failure));
        // Tells a stream that waits for the program's next write from one that is used up. Without
        // this, a read without a timeout at the end of the recording would sleep for good.
        const bool bAwaitsProgram = o->nChunk < o->chunks.size() || o->bHasFailure;
        if (nWake == UINT64_MAX && !bAwaitsProgram)
            return FT_OK;  // the recording has nothing more for a read without a timeout
        // No moment is known in advance, so only an outbound call or a close ends this wait.
        // Waking early does no harm, as each round works everything out anew.
        if (nWake == UINT64_MAX)
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_start + std::chrono::nanoseconds(nWake));
        // The mutex was released during the wait, so another thread may have closed the handle.
        // The Opened entry itself stays in place, and *pRead already holds the count.
        if (!o->bOpen)
            return FT_OK;  // closed under the read
    }
}

// Compares the program's call number k on this open with the recorded call number k. The position
// moves on after a mismatch as well, so one differing call does not stop the read stream behind
// it.
FT_STATUS Replayer::outbound(FT_HANDLE h, CallKind eKind, const std::uint8_t* pData, std::uint32_t nLength,
                             std::uint64_t nValue, std::uint64_t* pWritten)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const std::uint64_t nNow = nowNs();
    const std::size_t k = o->sentAtNs.size();
    const std::size_t nOpen = std::size_t(o - m_opened.data()) + 1;
    ++m_report.nCompared;
    FT_STATUS nStatus = FT_OK;
    if (pWritten)
        *pWritten = nLength;
    const std::string strWhere = "open #" + std::to_string(nOpen) + ", call #" + std::to_string(k + 1) + " ("
        + toString(eKind) + ")";
    if (k < o->outbound.size()) {
        const Outbound& rec = o->outbound[k];
        const std::uint8_t* pExpected = o->sentBytes.data() + rec.nOffset;
        bool bSame = rec.eKind == eKind;
        // With no bytes memcmp is skipped, because pData may then be null. A reset has nothing to
        // compare beyond its kind.
        if (bSame && eKind == CallKind::Write)
            bSame = rec.nLength == nLength && (nLength == 0 || std::memcmp(pExpected, pData, nLength) == 0);
        if (bSame && eKind == CallKind::Purge)
            bSame = rec.nValue == nValue;
        if (!bSame) {
            std::string strText = strWhere + ": the recording has " + toString(rec.eKind);
            if (rec.eKind == CallKind::Write && eKind == CallKind::Write)
                strText += ", recorded " + describeDifference({pExpected, rec.nLength}, {pData, nLength});
            else if (rec.eKind == CallKind::Write)
                strText += " of " + std::to_string(rec.nLength) + " bytes [" + hex(pExpected, rec.nLength) + "]";
            else if (eKind == CallKind::Write)
                strText += ", the program sent " + std::to_string(nLength) + " bytes [" + hex(pData, nLength) + "]";
            mismatch(strText);
        }
        // The recorded status and count apply only if the kinds agree; otherwise the call succeeds
        // in full. The count is capped at the program's own length: 100 bytes recorded as written
        // and 60 sent now report 60.
        if (rec.eKind == eKind) {
            nStatus = rec.nStatus;
            if (pWritten && eKind == CallKind::Write)
                *pWritten = std::min<std::uint64_t>(rec.nValue, nLength);
        }
        anchor(rec.nTimeNs, nNow);
    } else {
        mismatch(strWhere + ": beyond the end of the recording"
                 + (eKind == CallKind::Write ? " [" + hex(pData, nLength) + "]" : std::string()));
    }
    // This stamp is what opens the gates: with k + 1 entries, chunks of gate k + 1 can come due,
    // timed from it. Calls beyond the recording are stamped too, so the numbering in later
    // messages goes on.
    o->sentAtNs.push_back(nNow);
    m_wake.notify_all();
    return nStatus;
}

// A null buffer is compared as a write of no bytes.
FT_STATUS Replayer::write(FT_HANDLE h, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    std::uint64_t nWritten = 0;
    const FT_STATUS s = outbound(h, CallKind::Write, static_cast<const std::uint8_t*>(pBuffer),
                                 pBuffer ? nToWrite : 0, 0, &nWritten);
    // On an invalid handle outbound returns before it sets a count, so the caller gets 0.
    if (pWritten)
        *pWritten = FT_DWORD(nWritten);
    return s;
}

FT_STATUS Replayer::resetDevice(FT_HANDLE h)
{
    return outbound(h, CallKind::ResetDevice, nullptr, 0, 0, nullptr);
}

FT_STATUS Replayer::purge(FT_HANDLE h, FT_ULONG nMask)
{
    return outbound(h, CallKind::Purge, nullptr, 0, nMask, nullptr);
}

// Answers in recorded order, with one cursor for each key. If word 3 was read twice in the
// recording, the first two queries get those two answers and a third gets the second again. Null
// means that neither this open nor an earlier one has such a call.
const Event* Replayer::nextCall(Opened& o, CallKind eKind, std::uint64_t nKey)
{
    std::size_t& nPos = o.callCursor[callKey(eKind, nKey)];
    for (std::size_t i = nPos; i < o.calls.size(); ++i) {
        if (matches(o.calls[i], eKind, nKey)) {
            nPos = i + 1;
            return &o.calls[i];
        }
    }
    // Asked more often than in the recording: the last answer holds, this
    // open's or an earlier one's.
    for (const Opened* p = &o; p >= m_opened.data(); --p)
        for (auto it = p->calls.rbegin(); it != p->calls.rend(); ++it)
            if (matches(*it, eKind, nKey))
                return &*it;
    return nullptr;
}

// The settings calls answer what the recording answered.
#define SLATE_REPLAY_SETTING(kind, ...)                          \
    std::lock_guard lock(m_mutex);                               \
    Opened* o = opened(h);                                       \
    if (!o)                                                      \
        return FT_INVALID_HANDLE;                                \
    const Event* e = nextCall(*o, CallKind::kind, 0);            \
    __VA_ARGS__;                                                 \
    return e ? e->nStatus : FT_OK;

// The value is not compared with the recording, and a setting that was not recorded succeeds.
FT_STATUS Replayer::setBaudRate(FT_HANDLE h, FT_ULONG) { SLATE_REPLAY_SETTING(SetBaudRate) }

// The program's own read timeout takes effect here, not the recorded one. A read already waiting
// keeps the timeout it started with.
FT_STATUS Replayer::setTimeouts(FT_HANDLE h, FT_ULONG nReadMs, FT_ULONG)
{
    SLATE_REPLAY_SETTING(SetTimeouts, o->nReadTimeoutMs = nReadMs)
}

FT_STATUS Replayer::setUsbParameters(FT_HANDLE h, FT_ULONG, FT_ULONG)
{
    SLATE_REPLAY_SETTING(SetUsbParameters)
}

// Answers from the recording, so a value the program set before does not show up here.
FT_STATUS Replayer::getLatencyTimer(FT_HANDLE h, FT_UCHAR* pMs)
{
    SLATE_REPLAY_SETTING(GetLatencyTimer,
                         if (pMs) *pMs = e ? FT_UCHAR(e->a) : kDefaultLatencyMs)
}

FT_STATUS Replayer::setLatencyTimer(FT_HANDLE h, FT_UCHAR) { SLATE_REPLAY_SETTING(SetLatencyTimer) }

FT_STATUS Replayer::setFlowControl(FT_HANDLE h, FT_WORD, FT_UCHAR, FT_UCHAR)
{
    SLATE_REPLAY_SETTING(SetFlowControl)
}

#undef SLATE_REPLAY_SETTING

// Adds up the chunks due now, less what was taken from the first: 30 of 100 bytes read and another
// 50 due give 120. A failure that is due takes precedence over waiting bytes.
FT_STATUS Replayer::getQueueStatus(FT_HANDLE h, FT_DWORD* pBytes)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const std::uint64_t nNow = nowNs();
    if (failed(*o, nNow))
        return o->nFailureStatus;
    std::uint64_t nWaiting = 0;
    for (std::size_t i = o->nChunk; i < o->chunks.size() && i < o->nChunk + kQueueScanChunks; ++i) {
        const Chunk& c = o->chunks[i];
        if (c.nGate > o->sentAtNs.size() || deliverAtNs(*o, c) > nNow)
            break;
        nWaiting += c.nLength - (i == o->nChunk ? o->nChunkPos : 0);
    }
    if (pBytes)
        *pBytes = FT_DWORD(std::min<std::uint64_t>(nWaiting, UINT32_MAX));
    return FT_OK;
}

// The last matching call at or before the current recorded time, or the first one if the program
// asks earlier than the recording did. With lists at 1 s and 8 s, a query at 0.5 s or 5 s gets the
// first and one at 9 s the second. Stopping at the first later event relies on recorded order.
const Event* Replayer::latestDeviceCall(CallKind eKind, std::uint64_t nFlags)
{
    // The same sum as in recordedNowNs, which cannot be called here because it would lock m_mutex
    // a second time.
    const std::uint64_t nRecordedNow = m_nAnchorRecordedNs + (nowNs() - m_nAnchorReplayNs);
    const Event* pFirst = nullptr;
    const Event* pLatest = nullptr;
    for (const Event& e : m_deviceCalls) {
        if (e.eKind != eKind || (eKind == CallKind::ListDevices && e.a != nFlags))
            continue;
        if (!pFirst)
            pFirst = &e;
        if (e.nTimeNs > nRecordedNow)
            break;
        pLatest = &e;
    }
    return pLatest ? pLatest : pFirst;
}

FT_STATUS Replayer::createDeviceInfoList(FT_DWORD* pCount)
{
    std::lock_guard lock(m_mutex);
    const Event* e = latestDeviceCall(CallKind::CreateDeviceInfoList, 0);
    if (pCount)
        *pCount = e && e->nStatus == FT_OK ? FT_DWORD(e->a) : 0;
    return e ? e->nStatus : FT_OK;
}

// Only a recorded call with exactly the same flags can answer. The flags also decide what the two
// arguments point to: a count, a buffer or an array of buffers.
FT_STATUS Replayer::listDevices(void* pArg1, void* pArg2, FT_DWORD nFlags)
{
    std::lock_guard lock(m_mutex);
    const Event* e = latestDeviceCall(CallKind::ListDevices, nFlags);
    if (!e)
        return FT_DEVICE_NOT_FOUND;
    if (e->nStatus != FT_OK)
        return e->nStatus;
    const bool bByLocation = nFlags & FT_OPEN_BY_LOCATION;
    const std::size_t nNameBytes = (nFlags & FT_OPEN_BY_SERIAL_NUMBER) ? kSerialBytes : kDescriptionBytes;
    // If 20 devices were recorded, FT_LIST_ALL reports and fills at most 16, while
    // FT_LIST_NUMBER_ONLY still gives 20.
    const std::uint64_t nListed = std::min(e->c, kMaxListed);
    if (nFlags & FT_LIST_NUMBER_ONLY) {
        if (pArg1)
            *static_cast<FT_DWORD*>(pArg1) = FT_DWORD(e->c);
    } else if (nFlags & FT_LIST_BY_INDEX) {
        if (bByLocation && pArg2 && e->bytes.size() >= 4)
            std::memcpy(pArg2, e->bytes.data(), 4);
        else if (!bByLocation && !e->strings.empty())
            copyString(static_cast<char*>(pArg2), e->strings[0], nNameBytes);
    } else if (nFlags & FT_LIST_ALL) {
        if (pArg2)
            *static_cast<FT_DWORD*>(pArg2) = FT_DWORD(nListed);
        // Copies whole four-byte locations only: 10 recorded bytes with three devices listed give
        // min(8, 12) = 8 bytes, so a short recording is not read past its end.
        if (bByLocation && pArg1)
            std::memcpy(pArg1, e->bytes.data(), std::min<std::size_t>(e->bytes.size() / 4 * 4, 4 * nListed));
        else if (pArg1)
            for (std::size_t i = 0; i < e->strings.size() && i < nListed; ++i)
                copyString(static_cast<char**>(pArg1)[i], e->strings[i], nNameBytes);
    }
    return FT_OK;
}

FT_STATUS Replayer::eeUaSize(FT_HANDLE h, FT_DWORD* pSize)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const Event* e = nextCall(*o, CallKind::EeUaSize, 0);
    if (!e)
        return FT_EEPROM_READ_FAILED;
    if (pSize && e->nStatus == FT_OK)
        *pSize = FT_DWORD(e->a);
    return e->nStatus;
}

// Copies the smaller of the recorded size and the caller's buffer, and reports that size as the
// count read.
FT_STATUS Replayer::eeUaRead(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const Event* e = nextCall(*o, CallKind::EeUaRead, 0);
    if (!e)
        return FT_EEPROM_READ_FAILED;
    const std::size_t n = std::min<std::size_t>(e->bytes.size(), nLength);
    if (pData && e->nStatus == FT_OK)
        std::memcpy(pData, e->bytes.data(), n);
    if (pRead)
        *pRead = e->nStatus == FT_OK ? FT_DWORD(n) : 0;
    return e->nStatus;
}

// Only compares: nothing is stored, so a later eeUaRead still answers from the recording. A null
// pData counts as a difference and is printed as no bytes.
FT_STATUS Replayer::eeUaWrite(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    ++m_report.nCompared;
    const Event* e = nextCall(*o, CallKind::EeUaWrite, 0);
    const bool bSame = e && e->bytes.size() == nLength && pData
        && std::memcmp(e->bytes.data(), pData, nLength) == 0;
    if (!bSame)
        mismatch("user-area write of " + std::to_string(nLength) + " bytes [" + hex(pData, pData ? nLength : 0)
                 + "] differs from the recording's"
                 + (e ? " [" + hex(e->bytes.data(), e->bytes.size()) + "]" : std::string(" (none)")));
    return e ? e->nStatus : FT_OK;
}

FT_STATUS Replayer::eeRead(FT_HANDLE h, FT_PROGRAM_DATA* pData)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const Event* e = nextCall(*o, CallKind::EeRead, 0);
    if (!e)
        return FT_EEPROM_READ_FAILED;
    if (e->nStatus != FT_OK || !pData)
        return e->nStatus;
    // The recorded structure holds pointers from the process that made the recording. The caller's
    // own are saved here and put back after the copy, before any string is written through them.
    char* pStrings[4] = {pData->Manufacturer, pData->ManufacturerId, pData->Description, pData->SerialNumber};
    // A structure of another size is not copied, while the strings below are still filled in.
    if (e->bytes.size() == sizeof(FT_PROGRAM_DATA))
        std::memcpy(pData, e->bytes.data(), sizeof(FT_PROGRAM_DATA));
    pData->Manufacturer = pStrings[0];
    pData->ManufacturerId = pStrings[1];
    pData->Description = pStrings[2];
    pData->SerialNumber = pStrings[3];
    const std::size_t nBytes[4] = {kManufacturerBytes, kManufacturerIdBytes, kDescriptionBytes, kSerialBytes};
    for (std::size_t i = 0; i < 4 && i < e->strings.size(); ++i)
        copyString(pStrings[i], e->strings[i], nBytes[i]);
    return FT_OK;
}

FT_STATUS Replayer::readEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD* pValue)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    const Event* e = nextCall(*o, CallKind::ReadEE, nWord);
    if (!e)
        return FT_EEPROM_READ_FAILED;
    if (pValue && e->nStatus == FT_OK)
        *pValue = FT_WORD(e->b);
    return e->nStatus;
}

// Compared with the recorded writes of the same word only, so the order among different words does
// not matter. Writing a word more often than recorded compares with its last recorded value.
FT_STATUS Replayer::writeEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD nValue)
{
    std::lock_guard lock(m_mutex);
    Opened* o = opened(h);
    if (!o)
        return FT_INVALID_HANDLE;
    ++m_report.nCompared;
    const Event* e = nextCall(*o, CallKind::WriteEE, nWord);
    if (!e || e->b != nValue)
        mismatch("EEPROM word " + std::to_string(nWord) + " written as " + std::to_string(nValue)
                 + (e ? ", the recording wrote " + std::to_string(e->b) : std::string(", the recording did not write it")));
    return e ? e->nStatus : FT_OK;
}

// ---- the entry points over the active replayer

namespace {
// Atomic because the program may call the entry points from other threads than the one that sets
// it. Its address is a template argument below, which requires static storage.
std::atomic<Replayer*> g_pActive{nullptr};
}

// Does not take ownership: the replayer set before is left as it is, and the caller must keep the
// new one alive while calls can still reach it.
void setActiveReplayer(Replayer* pReplayer)
{
    g_pActive = pReplayer;
}

D2xxTable replayerEntries()
{
    return tableOver<Replayer, &g_pActive>();
}

}  // namespace slate::session
