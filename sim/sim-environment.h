#pragma once
// Where a running virtual projector finds its scenario, keeps its state and
// listens for control. Only the virtual projector reads these variables:
//   SLATE_VP_SCENARIO   the scenario INI file (absent: the defaults)
//   SLATE_VP_STATE_DIR  root of the per-serial state folders
//   SLATE_VP_SOCKET     the control socket path

#include <string>
#include <vector>

#include "sim-projector.h"

namespace slate::sim {

constexpr char kScenarioVariable[] = "SLATE_VP_SCENARIO";
constexpr char kStateDirVariable[] = "SLATE_VP_STATE_DIR";
constexpr char kSocketVariable[] = "SLATE_VP_SOCKET";

// $XDG_STATE_HOME/slatework/virtual-projector, else
// ~/.local/state/slatework/virtual-projector.
std::string defaultStateRoot();
// $XDG_RUNTIME_DIR/slatework-vp.sock, else a private folder below /tmp.
std::string defaultSocketPath();
// The socket a client should talk to: SLATE_VP_SOCKET, else the default.
std::string clientSocketPath();

// Everything the exported library needs to build its instance.
ProjectorOptions optionsFromEnvironment(std::vector<std::string>& warnings);

}  // namespace slate::sim
