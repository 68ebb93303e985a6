// slate-session: looks into recorded module sessions.
//   slate-session info FILE
//   slate-session frames FILE FOLDER [LIMIT]
//   slate-session cut FILE FROM_S TO_S OUT [--compress]
//   slate-session diff FILE_A FILE_B
// Exit status 0 on success (diff: the writes agree), 1 when diff finds a
// difference, 2 on bad use or an unreadable file.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <QGuiApplication>

#include "session-recorder.h"
#include "session-tool.h"

using namespace slate::session;

namespace {

constexpr int kExitDifferent = 1;
constexpr int kExitFailure = 2;
constexpr int kDefaultFrameLimit = 1000;

int usage()
{
    std::fprintf(stderr,
                 "usage: slate-session info FILE\n"
                 "       slate-session frames FILE FOLDER [LIMIT]\n"
                 "       slate-session cut FILE FROM_S TO_S OUT [--compress]\n"
                 "       slate-session diff FILE_A FILE_B\n");
    return kExitFailure;
}

bool load(const char* pPath, std::vector<Event>& events)
{
    const ReadResult result = readSessionFile(pPath, events);
    if (!result.bOk)
        std::fprintf(stderr, "slate-session: %s: %s\n", pPath, result.strError.c_str());
    return result.bOk;
}

bool parseSeconds(const char* p, std::uint64_t& nNs)
{
    char* pEnd = nullptr;
    const double d = std::strtod(p, &pEnd);
    if (pEnd == p || *pEnd || !(d >= 0.0) || d > 1e9)
        return false;
    nNs = std::uint64_t(d * 1e9);
    return true;
}

int cut(int argc, char** argv)
{
    std::uint64_t nFrom = 0, nTo = 0;
    const bool bCompress = argc == 7 && std::string(argv[6]) == "--compress";
    if ((argc != 6 && !bCompress) || !parseSeconds(argv[3], nFrom) || !parseSeconds(argv[4], nTo) || nTo < nFrom)
        return usage();
    std::vector<Event> events;
    if (!load(argv[2], events))
        return kExitFailure;
    const std::string bytes = encodeSession(cutSession(events, nFrom, nTo), bCompress);
    std::string strError;
    const int fd = Recorder::createSessionFile(argv[5], strError);
    if (fd < 0) {
        std::fprintf(stderr, "slate-session: %s\n", strError.c_str());
        return kExitFailure;
    }
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n <= 0) {
            std::perror("slate-session: write");
            ::close(fd);
            return kExitFailure;
        }
        nDone += std::size_t(n);
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string strCommand = argv[1];
    std::vector<Event> events;
    if (strCommand == "info" && argc == 3) {
        if (!load(argv[2], events))
            return kExitFailure;
        std::fputs(formatInfo(summarize(events)).c_str(), stdout);
        return 0;
    }
    if (strCommand == "frames" && (argc == 4 || argc == 5)) {
        const int nLimit = argc == 5 ? std::atoi(argv[4]) : kDefaultFrameLimit;
        if (nLimit <= 0)
            return usage();
        if (!load(argv[2], events))
            return kExitFailure;
        // PNG writing needs the Gui module, not a display.
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QGuiApplication app(argc, argv);
        std::string strError;
        const int n = writeFrames(events, QString::fromLocal8Bit(argv[3]), nLimit, strError);
        if (n < 0) {
            std::fprintf(stderr, "slate-session: %s\n", strError.c_str());
            return kExitFailure;
        }
        std::printf("%d frames written to %s\n", n, argv[3]);
        return 0;
    }
    if (strCommand == "cut")
        return cut(argc, argv);
    if (strCommand == "diff" && argc == 4) {
        std::vector<Event> other;
        if (!load(argv[2], events) || !load(argv[3], other))
            return kExitFailure;
        const WriteDiff diff = diffWrites(events, other);
        for (const std::string& s : diff.firstDifferences)
            std::printf("%s\n", s.c_str());
        std::printf("%zu writes compared, %zu differ\n", diff.nCompared, diff.nDiffering);
        return diff.nDiffering ? kExitDifferent : 0;
    }
    return usage();
}
