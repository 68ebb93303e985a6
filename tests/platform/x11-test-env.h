#pragma once
// Tests on a real X server: the binary's main (slate_test_xvfb_main) starts a
// private Xvfb before the Qt application. This adds what the shell's tests
// need on it.

#include <string>

#include "child-process.h"
#include "test-xvfb.h"

namespace slate::test {

inline const std::string& x11Display()
{
    return privateDisplay();
}

// An XEmbed tray host (trayer) on the private server, running until the
// returned process is stopped; pid -1 when none came up.
ChildProcess startTrayHost();

}  // namespace slate::test

#define SLATE_REQUIRE_X11()                                 \
    do {                                                    \
        if (::slate::test::x11Display().empty())            \
            GTEST_SKIP() << "no Xvfb on this machine";      \
    } while (0)
