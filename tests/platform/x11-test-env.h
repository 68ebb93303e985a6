#pragma once
// Tests that need a real X server run in a binary whose main starts a
// private Xvfb before the Qt application, which then uses it (xcb).

#include <string>

#include "child-process.h"

namespace slate::test {

// ":N" of the private server; empty when none could be started (the test
// then skips).
const std::string& x11Display();

// An XEmbed tray host (trayer) on the private server, running until the
// returned process is stopped; pid -1 when none came up.
ChildProcess startTrayHost();

}  // namespace slate::test

#define SLATE_REQUIRE_X11()                                 \
    do {                                                    \
        if (::slate::test::x11Display().empty())            \
            GTEST_SKIP() << "no Xvfb on this machine";      \
    } while (0)
