// The log's limit on repeated lines: a flood is cut to a few lines and a
// count, distinct lines all pass.

#include <gtest/gtest.h>

#include "app-log.h"

using namespace slate;
using Limit = LogRepeatLimit;

namespace {

const Limit::Clock::time_point kStart{};

std::vector<std::string> feed(Limit& limit, const std::string& strLine, int nTimes, Limit::Clock::time_point at)
{
    std::vector<std::string> written;
    for (int i = 0; i < nTimes; ++i)
        for (std::string& s : limit.admit(strLine, at))
            written.push_back(std::move(s));
    return written;
}

}  // namespace

TEST(LogRepeatLimit, AFloodIsCutToTheWindowsLinesAndItsCountFollows)
{
    Limit limit;
    const std::string strLine = "message 2024 with an impossible window e0000001 dropped";
    const std::vector<std::string> first = feed(limit, strLine, 20000, kStart);
    EXPECT_EQ(first, std::vector<std::string>(Limit::kLinesPerWindow, strLine));

    // Still inside the window: nothing.
    EXPECT_TRUE(feed(limit, strLine, 1, kStart + Limit::kWindow - std::chrono::milliseconds(1)).empty());
    // The next window opens with the count of the last one.
    const std::vector<std::string> next = feed(limit, strLine, 1, kStart + Limit::kWindow);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], Limit::summary(strLine, 20001 - Limit::kLinesPerWindow));
    EXPECT_EQ(next[1], strLine);
}

TEST(LogRepeatLimit, EachTextHasItsOwnWindowAndDistinctLinesAllPass)
{
    Limit limit;
    int nPress = 0, nRelease = 0;
    for (int i = 0; i < 1000; ++i) {
        for (const std::string& s : limit.admit("key gate: idle -> press 3040 -> pending", kStart))
            nPress += s == "key gate: idle -> press 3040 -> pending";
        for (const std::string& s : limit.admit("key gate: pending -> release -> idle, action 3040", kStart))
            nRelease += s == "key gate: pending -> release -> idle, action 3040";
    }
    EXPECT_EQ(nPress, Limit::kLinesPerWindow);
    EXPECT_EQ(nRelease, Limit::kLinesPerWindow);

    // More distinct texts than the table keeps: every one is written.
    int nDistinct = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string strLine = "tracking: state " + std::to_string(i);
        for (const std::string& s : limit.admit(strLine, kStart))
            nDistinct += s == strLine;
    }
    EXPECT_EQ(nDistinct, 2000);
}

TEST(LogRepeatLimit, FlushAtTheEndGivesTheCountsStillOpen)
{
    Limit limit;
    feed(limit, "a", Limit::kLinesPerWindow + 5, kStart);
    feed(limit, "b", 3, kStart);
    EXPECT_EQ(limit.flush(), std::vector<std::string>{Limit::summary("a", 5)});
    EXPECT_TRUE(limit.flush().empty());
}
