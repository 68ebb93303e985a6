// The log lines for a change of the display's outputs.

#include <gtest/gtest.h>

#include "display-output-log.h"

using namespace slate;

namespace {

// QRect takes x, y, width and height, while the log lines put the size first: kRight reads
// "1024x768 at 1280,0".
const DisplayOutput kLeft{"DUMMY0", QRect(0, 0, 1280, 800)};
const DisplayOutput kRight{"DUMMY1", QRect(1280, 0, 1024, 768)};

TEST(OutputChangeLines, SayWhatWentCameOrMovedByNameAndGeometry)
{
    struct Row {
        const char* pName;
        QList<DisplayOutput> before;
        QList<DisplayOutput> after;
        QStringList lines;
    };
    // Outputs are matched by name, so a different list order is no change, while the same name
    // with another rectangle gives one "is now" line instead of a departure and an arrival. The
    // count is that of the list after the change, in each line: the swap says 1 output in both,
    // with the departure first.
    const Row rows[] = {
        {"unchanged", {kLeft, kRight}, {kLeft, kRight}, {}},
        {"other order only", {kLeft, kRight}, {kRight, kLeft}, {}},
        {"the second goes", {kLeft, kRight}, {kLeft},
         {"display: output DUMMY1 (1024x768 at 1280,0) is gone; 1 output(s) now"}},
        {"the last goes", {kLeft}, {}, {"display: output DUMMY0 (1280x800 at 0,0) is gone; 0 output(s) now"}},
        {"one comes", {}, {kLeft}, {"display: output DUMMY0 (1280x800 at 0,0) came; 1 output(s) now"}},
        {"a new mode", {kLeft}, {{"DUMMY0", QRect(0, 0, 1024, 768)}},
         {"display: output DUMMY0 (1280x800 at 0,0) is now 1024x768 at 0,0; 1 output(s) now"}},
        {"moved", {kRight}, {{"DUMMY1", QRect(0, 0, 1024, 768)}},
         {"display: output DUMMY1 (1024x768 at 1280,0) is now 1024x768 at 0,0; 1 output(s) now"}},
        {"one swapped for another", {kLeft}, {kRight},
         {"display: output DUMMY0 (1280x800 at 0,0) is gone; 1 output(s) now",
          "display: output DUMMY1 (1024x768 at 1280,0) came; 1 output(s) now"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pName);
        // The list comparison is exact, so an extra line or another order fails too.
        EXPECT_EQ(outputChangeLines(row.before, row.after), row.lines);
    }
}

}  // namespace
