/*
 * Works on a session already read into a list of events: sums it up as text, writes its camera
 * frames as images, cuts out a time span and compares the writes of two sessions. walkOpens
 * assigns events to opens and follows the output mode through the program's writes; summarize and
 * writeFrames are callbacks on it. writeFrames passes the read bytes on to one FrameCutter per
 * open, which needs that mode to know how to split them. The functions expect the events in
 * recorded order.
 */
#include "session-tool.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <QDir>
#include <QImage>

namespace slate::session {

namespace {

// The module's wire format: six-byte command packets "$ cmd p1 p2 p3 &",
// grey frames after an eight-byte marker, spot runs in ten-byte records.
constexpr std::uint8_t kPacketStart = 0x24;
constexpr std::uint8_t kPacketEnd = 0x26;
constexpr int kPacketBytes = 6;
constexpr std::uint8_t kCmdOutputMode = 0x06;
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr int kGreyFrameBytes = kCameraWidth * kCameraHeight;
constexpr std::uint8_t kGreyMarker[8] = {0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26};
constexpr int kRecordBytes = 10;
constexpr std::uint8_t kRecordRun = 0x37;
constexpr std::uint8_t kRecordEndOfFrame = 0x38;
constexpr std::size_t kDifferencesInFull = 5;

std::string hexOf(const std::vector<std::uint8_t>& bytes)
{
    return hexBytes(bytes.data(), bytes.size());
}

// Follows the output-mode commands in what the program writes; the module
// starts in spot output.
class ModeTracker {
public:
    // Packets may be split over several writes, so the bytes held carry over to the next call.
    // Outside a packet, bytes are skipped until a start byte; once begun, six bytes are taken
    // together and judged as a whole.
    void feed(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t b : bytes) {
            if (m_nHeld == 0 && b != kPacketStart)
                continue;
            m_packet[m_nHeld++] = b;
            if (m_nHeld < kPacketBytes)
                continue;
            // The mode is the fifth byte: 24 06 00 00 01 26 selects mode 1. Other values and
            // packets without the end byte leave the mode as it was.
            if (m_packet[5] == kPacketEnd && m_packet[1] == kCmdOutputMode
                && (m_packet[4] == 0 || m_packet[4] == 1 || m_packet[4] == 4))
                eMode = StreamMode(m_packet[4]);
            m_nHeld = 0;
        }
    }
    StreamMode eMode = StreamMode::Spots;

private:
    std::uint8_t m_packet[kPacketBytes] = {};
    int m_nHeld = 0;
};

// Made anew for each successful open, so a reused handle number starts in spot output again with
// no packet half read.
struct OpenState {
    std::size_t nModule = 0;
    ModeTracker modes;
};

// Each open with a handle, by handle number; calls report to fn(module index, event, mode).
template <typename Fn>
void walkOpens(const std::vector<Event>& events, Fn fn, std::vector<ModuleInfo>* pModules = nullptr)
{
    // Keyed by the recorded handle number, which a later open may reuse after a close. Events on a
    // handle not in the map are passed over.
    std::map<std::uint32_t, OpenState> live;
    std::size_t nOpens = 0;
    for (const Event& e : events) {
        if ((e.eKind == CallKind::Open || e.eKind == CallKind::OpenEx)) {
            ++nOpens;
            if (e.nStatus == FT_OK && e.nHandle) {
                // Without pModules the index is the open's number less one, failed opens counted.
                // With pModules it is replaced by the position in that vector, which has no
                // entries for failed opens: if the first open fails and the second succeeds, the
                // indices are 1 and 0.
                live[e.nHandle] = OpenState{nOpens - 1, {}};
                if (pModules) {
                    ModuleInfo m;
                    m.nOpen = int(nOpens);
                    m.nOpenedNs = e.nTimeNs;
                    pModules->push_back(m);
                    live[e.nHandle].nModule = pModules->size() - 1;
                }
            }
            continue;
        }
        const auto it = live.find(e.nHandle);
        if (it == live.end())
            continue;
        // Fed before the callback runs, so a write that changes the mode is itself reported with
        // the new one, as are the reads after it.
        if (e.eKind == CallKind::Write)
            it->second.modes.feed(e.bytes);
        fn(it->second.nModule, e, it->second.modes.eMode);
        // Removed only after the callback, which therefore still sees the close.
        if (e.eKind == CallKind::Close && e.nStatus == FT_OK)
            live.erase(it);
    }
}

// Cuts one module's read stream into frames of the mode in force.
class FrameCutter {
public:
    template <typename Emit>
    void feed(const std::vector<std::uint8_t>& bytes, StreamMode eMode, Emit fnEmit)
    {
        // One mode holds for the whole block, while frames and records may run on from one block
        // to the next.
        for (std::uint8_t b : bytes) {
            if (eMode == StreamMode::Grey)
                feedGrey(b, fnEmit);
            else
                feedSpot(b, fnEmit);
        }
    }

private:
    template <typename Emit>
    void feedGrey(std::uint8_t b, Emit& fnEmit)
    {
        // Drops a spot record left half read when the mode changed, so its bytes do not mix with a
        // later one.
        m_nRecordHeld = 0;
        if (m_nGreyHave >= 0) {
            m_grey[std::size_t(m_nGreyHave++)] = b;
            if (m_nGreyHave == kGreyFrameBytes) {
                // The image only refers to m_grey, which the next frame overwrites, so the copy is
                // what may be handed on.
                QImage image(m_grey.data(), kCameraWidth, kCameraHeight, kCameraWidth, QImage::Format_Grayscale8);
                fnEmit(StreamMode::Grey, image.copy());
                m_nGreyHave = -1;
            }
            return;
        }
        // After a wrong byte, the byte may still start a new marker: in 24 24 26 the second 24
        // sets the count back to 1 and 26 makes it 2.
        m_nMarker = b == kGreyMarker[m_nMarker] ? m_nMarker + 1 : (b == kGreyMarker[0] ? 1 : 0);
        if (m_nMarker == int(sizeof(kGreyMarker))) {
            m_nMarker = 0;
            // From -1, which means the marker is still being sought, to 0: the next 640 x 480 =
            // 307200 bytes are pixels, and marker bytes among them are not looked for.
            m_nGreyHave = 0;
            m_grey.resize(kGreyFrameBytes);
        }
    }

    template <typename Emit>
    void feedSpot(std::uint8_t b, Emit& fnEmit)
    {
        // Gives up a grey frame left incomplete by a mode change; its remaining bytes would
        // otherwise be missing from the next one.
        m_nGreyHave = -1;
        if (m_nRecordHeld == 0 && b != kPacketStart)
            return;
        m_record[m_nRecordHeld++] = b;
        if (m_nRecordHeld < kRecordBytes)
            return;
        m_nRecordHeld = 0;
        if (m_record[1] == kRecordRun) {
            // Numbers are two bytes, high byte first. Bytes 2 to 7 of 00 09 00 05 00 03 give first
            // column 10, row 4 and length 3, so columns 10 to 12 of row 4 turn white.
            const int nFirst = ((m_record[2] << 8) | m_record[3]) + 1;
            const int nRow = ((m_record[4] << 8) | m_record[5]) - 1;
            const int nLength = (m_record[6] << 8) | m_record[7];
            if (m_spots.isNull()) {
                m_spots = QImage(kCameraWidth, kCameraHeight, QImage::Format_Grayscale8);
                m_spots.fill(0);
            }
            // Runs are clipped to the image: a row outside it is dropped, and columns past 639 are
            // cut off.
            if (nRow >= 0 && nRow < kCameraHeight)
                for (int x = std::max(nFirst, 0); x < std::min(nFirst + nLength, kCameraWidth); ++x)
                    m_spots.scanLine(nRow)[x] = 255;
        } else if (m_record[1] == kRecordEndOfFrame) {
            // A frame that ends without any run still counts and comes out as a black image.
            if (m_spots.isNull()) {
                m_spots = QImage(kCameraWidth, kCameraHeight, QImage::Format_Grayscale8);
                m_spots.fill(0);
            }
            fnEmit(StreamMode::Spots, m_spots);
            // A null image marks that no frame is in progress; the next run or end record starts a
            // black one.
            m_spots = QImage();
        }
    }

    std::vector<std::uint8_t> m_grey;
    int m_nGreyHave = -1;
    int m_nMarker = 0;
    std::uint8_t m_record[kRecordBytes] = {};
    int m_nRecordHeld = 0;
    QImage m_spots;
};

}  // namespace

const char* toString(StreamMode eMode)
{
    switch (eMode) {
    case StreamMode::Spots: return "spots";
    case StreamMode::Grey: return "grey";
    case StreamMode::SpotsFiltered: return "spots-filtered";
    }
    return "?";
}

// The call counts cover all events, including failed calls and those on no open. The per-module
// figures cover only what walkOpens can assign to a successful open.
SessionInfo summarize(const std::vector<Event>& events)
{
    SessionInfo info;
    info.nEvents = events.size();
    info.nDurationNs = events.empty() ? 0 : events.back().nTimeNs;
    for (const Event& e : events)
        ++info.callCounts[entryName(e.eKind)];
    walkOpens(events, [&](std::size_t n, const Event& e, StreamMode eMode) {
        // Looked up anew for each event, because walkOpens appends to info.modules during the walk
        // and that can move its elements.
        ModuleInfo& m = info.modules[n];
        switch (e.eKind) {
        case CallKind::EeRead:
            // The third and fourth strings are the description and the serial number. A later
            // EEPROM read on the same open replaces the earlier values.
            if (e.nStatus == FT_OK && e.strings.size() == 4) {
                m.strDescription = e.strings[2];
                m.strSerial = e.strings[3];
            }
            break;
        case CallKind::Write:
            ++m.nWrites;
            m.nWrittenBytes += e.bytes.size();
            break;
        case CallKind::Read:
            m.nReadBytes += e.bytes.size();
            if (!e.bytes.empty())
                m.bytesPerMode[eMode] += e.bytes.size();
            break;
        case CallKind::Close:
            m.nClosedNs = e.nTimeNs;
            break;
        default:
            break;
        }
    }, &info.modules);
    return info;
}

std::string formatInfo(const SessionInfo& info)
{
    char line[256];
    std::string s;
    std::snprintf(line, sizeof(line), "duration %.3f s, %zu calls, %zu opens\n", double(info.nDurationNs) / 1e9,
                  info.nEvents, info.modules.size());
    s += line;
    // A set, so a module opened several times is named once and the names come out sorted.
    std::set<std::string> serials;
    for (const ModuleInfo& m : info.modules)
        if (!m.strSerial.empty())
            serials.insert(m.strSerial);
    s += "modules:";
    for (const std::string& serial : serials)
        s += " " + serial;
    s += serials.empty() ? " (no serial read)\n" : "\n";
    for (const ModuleInfo& m : info.modules) {
        // An open without a recorded close, with nClosedNs still 0, is shown as lasting until the
        // end of the session. snprintf cuts a line that would not fit the buffer.
        std::snprintf(line, sizeof(line), "open %d: %s \"%s\" %.3f..%.3f s, %zu writes (%llu bytes), %llu bytes read\n",
                      m.nOpen, m.strSerial.empty() ? "?" : m.strSerial.c_str(), m.strDescription.c_str(),
                      double(m.nOpenedNs) / 1e9, double(m.nClosedNs ? m.nClosedNs : info.nDurationNs) / 1e9,
                      m.nWrites, static_cast<unsigned long long>(m.nWrittenBytes),
                      static_cast<unsigned long long>(m.nReadBytes));
        s += line;
        for (const auto& [eMode, nBytes] : m.bytesPerMode) {
            std::snprintf(line, sizeof(line), "  mode %d (%s): %llu bytes\n", int(eMode), toString(eMode),
                          static_cast<unsigned long long>(nBytes));
            s += line;
        }
    }
    s += "calls:";
    for (const auto& [strName, n] : info.callCounts)
        s += " " + strName + "=" + std::to_string(n);
    return s + "\n";
}

// Returns the number of images written, or -1 with a message. nLimit applies to each open and kind
// separately, so two opens with both kinds can give up to four times as many images.
int writeFrames(const std::vector<Event>& events, const QString& strFolder, int nLimit, std::string& strError)
{
    if (!QDir().mkpath(strFolder)) {
        strError = "cannot create " + strFolder.toStdString();
        return -1;
    }
    // One cutter for each open, since reads of several modules alternate and each may stop in the
    // middle of a frame.
    std::map<std::size_t, FrameCutter> cutters;
    std::map<std::pair<std::size_t, StreamMode>, int> counts;
    int nWritten = 0;
    bool bFailed = false;
    walkOpens(events, [&](std::size_t n, const Event& e, StreamMode eMode) {
        // The walk cannot be broken off, so after a failed save the remaining events are passed
        // over here.
        if (e.eKind != CallKind::Read || e.bytes.empty() || bFailed)
            return;
        cutters[n].feed(e.bytes, eMode, [&](StreamMode eKind, const QImage& image) {
            const bool bGrey = eKind == StreamMode::Grey;
            int& nCount = counts[{n, bGrey ? StreamMode::Grey : StreamMode::Spots}];
            if (nCount >= nLimit || bFailed)
                return;
            ++nCount;
            // The third grey frame of the second open becomes open2-grey-00003.png.
            const QString strName = QString("%1/open%2-%3-%4.png")
                                        .arg(strFolder)
                                        .arg(n + 1)
                                        .arg(bGrey ? "grey" : "spots")
                                        .arg(nCount, 5, 10, QChar('0'));
            if (!image.save(strName, "PNG")) {
                strError = "cannot write " + strName.toStdString();
                bFailed = true;
                return;
            }
            ++nWritten;
        });
    });
    return bFailed ? -1 : nWritten;
}

// Opens, settings and writes from before the span are kept at time 0, so handles and the output
// mode are still established; only reads and queue queries are dropped. Cutting 10 s to 20 s moves
// a write at 4 s to 0 and a read at 12 s to 2 s. Both ends belong to the span.
std::vector<Event> cutSession(const std::vector<Event>& events, std::uint64_t nFromNs, std::uint64_t nToNs)
{
    std::vector<Event> out;
    for (const Event& e : events) {
        if (e.nTimeNs > nToNs)
            break;
        const bool bStream = e.eKind == CallKind::Read || e.eKind == CallKind::GetQueueStatus;
        if (e.nTimeNs < nFromNs && bStream)
            continue;
        Event kept = e;
        kept.nTimeNs = e.nTimeNs < nFromNs ? 0 : e.nTimeNs - nFromNs;
        out.push_back(std::move(kept));
    }
    return out;
}

// Pairs writes by position, the i-th write of the k-th open in each session, so neither handle
// numbers nor times have to agree. One extra write in the middle therefore shifts all later pairs
// of that open.
WriteDiff diffWrites(const std::vector<Event>& a, const std::vector<Event>& b)
{
    // Writes of each open, in order.
    const auto writesOf = [](const std::vector<Event>& events) {
        std::vector<std::vector<const Event*>> perOpen;
        std::map<std::uint32_t, std::size_t> live;
        for (const Event& e : events) {
            if (e.eKind == CallKind::Open || e.eKind == CallKind::OpenEx) {
                // A failed open also gets a list, an empty one, so that open k has the same
                // meaning in both sessions.
                perOpen.emplace_back();
                if (e.nStatus == FT_OK && e.nHandle)
                    live[e.nHandle] = perOpen.size() - 1;
            } else if (e.eKind == CallKind::Write) {
                const auto it = live.find(e.nHandle);
                if (it != live.end())
                    perOpen[it->second].push_back(&e);
            }
        }
        return perOpen;
    };
    const auto wa = writesOf(a);
    const auto wb = writesOf(b);
    WriteDiff diff;
    const auto note = [&](const std::string& s) {
        ++diff.nDiffering;
        if (diff.firstDifferences.size() < kDifferencesInFull)
            diff.firstDifferences.push_back(s);
    };
    for (std::size_t k = 0; k < std::max(wa.size(), wb.size()); ++k) {
        const std::size_t na = k < wa.size() ? wa[k].size() : 0;
        const std::size_t nb = k < wb.size() ? wb[k].size() : 0;
        // Runs to the longer of the two lists: 3 writes against 5 make five comparisons, and the
        // last two are noted as being only in the second session.
        for (std::size_t i = 0; i < std::max(na, nb); ++i) {
            ++diff.nCompared;
            const std::string strWhere = "open " + std::to_string(k + 1) + " write " + std::to_string(i + 1);
            if (i >= na || i >= nb) {
                note(strWhere + ": only in the " + (i >= na ? "second" : "first") + " session ["
                     + hexOf(i >= na ? wb[k][i]->bytes : wa[k][i]->bytes) + "]");
            } else if (wa[k][i]->bytes != wb[k][i]->bytes) {
                char times[64];
                std::snprintf(times, sizeof(times), " (%.3f s, %.3f s)", double(wa[k][i]->nTimeNs) / 1e9,
                              double(wb[k][i]->nTimeNs) / 1e9);
                note(strWhere + times + ": " + describeDifference(wa[k][i]->bytes, wb[k][i]->bytes));
            }
        }
    }
    return diff;
}

}  // namespace slate::session
