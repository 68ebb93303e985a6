// Window messages as any X client may send them: the gate against a plain
// model of its rules. Only well-formed messages act: a whiteboard window id
// that can be a window, one key action per press-then-release, and nothing
// from numbers that are not ours.

#include <cstring>
#include <optional>
#include <vector>

#include <QLoggingCategory>

#include "app-message-filter.h"
#include "fuzz-target.h"

using namespace slate;

namespace {

struct Triple {
    quint32 nMessage, wParam, lParam;
};

quint32 word(const std::uint8_t* p)
{
    quint32 n = 0;
    std::memcpy(&n, p, sizeof n);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool bQuiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return true;
    }();
    (void)bQuiet;

    AppMessageFilter filter;
    std::vector<quint64> windows;
    std::vector<uint> actions;
    int nWizards = 0;
    QObject::connect(&filter, &AppMessageFilter::eventData,
                     [&](WindowHandle target, bool) { windows.push_back(quint64(target)); });
    QObject::connect(&filter, &AppMessageFilter::keyActionSend, [&](uint n) { actions.push_back(n); });
    QObject::connect(&filter, &AppMessageFilter::openWizardRequested, [&] { ++nWizards; });

    std::vector<quint64> expectedWindows;
    std::vector<uint> expectedActions;
    int nExpectedWizards = 0;
    std::optional<quint32> pending;
    // A small message number space makes ours common: the first byte picks
    // one near our numbers, the rest is taken as it comes.
    for (std::size_t i = 0; i + 13 <= nSize; i += 13) {
        const std::uint8_t* p = pData + i;
        const quint32 nMessage = (p[0] & 0x80) ? word(p + 1) : 2020 + (p[0] % 40) + (p[0] & 0x40 ? 1000 : 0);
        const Triple t{nMessage, word(p + 5), word(p + 9)};
        const bool bOurs = filter.handleMessage(t.nMessage, t.wParam, t.lParam);
        if (t.nMessage == kMsgWhiteboardTarget) {
            const bool bWindow = (t.wParam & 0xE0000000u) == 0;
            FUZZ_CHECK(bOurs == bWindow);
            if (bWindow)
                expectedWindows.push_back(t.wParam);
        } else if (t.nMessage == kMsgWhiteboardFlag) {
            FUZZ_CHECK(bOurs);
            expectedWindows.push_back(quint64(kNoWindow));
        } else if (t.nMessage == kMsgOpenWizard) {
            FUZZ_CHECK(bOurs);
            ++nExpectedWizards;
        } else if (t.nMessage >= kMsgKeyFirst && t.nMessage <= kMsgKeyLast) {
            FUZZ_CHECK(bOurs);
            if (t.nMessage != kMsgKeyRelease) {
                if (!pending)
                    pending = t.nMessage;
            } else if (pending) {
                expectedActions.push_back(*pending);
                pending.reset();
            }
        } else {
            FUZZ_CHECK(!bOurs);
        }
    }
    FUZZ_CHECK(windows == expectedWindows);
    FUZZ_CHECK(actions == expectedActions);
    FUZZ_CHECK(nWizards == nExpectedWizards);
    for (uint n : actions)
        FUZZ_CHECK(n >= kMsgKeyFirst && n <= kMsgKeyLast && n != kMsgKeyRelease);
    return 0;
}
