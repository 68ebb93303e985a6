#pragma once
// The control protocol: one command per line, one answer line per command,
// starting with "ok" or "error". The same lines reach an instance in-process
// (VirtualProjector::command), over its Unix socket, or through the CLI.

#include <string>

namespace slate::sim {

class VirtualProjector;

constexpr std::size_t kMaxControlLineBytes = 4096;

std::string executeControlLine(VirtualProjector& projector, const std::string& strLine);

}  // namespace slate::sim
