#pragma once
// The session asking the program to end (logout, shutdown, kill(1) without
// -9): it gets the orderly quit, so the modules stop and the settings say so.

#include <functional>

namespace slate {

// The orderly quit has this long; then the request ends the process as the
// signal itself would.
inline constexpr int kTerminationGraceMs = 800;

// fnQuit runs on the GUI thread, once per request; the first call installs.
// False when the handlers could not be set up.
bool onTerminationRequest(std::function<void()> fnQuit);

}  // namespace slate
