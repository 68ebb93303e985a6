#pragma once
// The D2XX entry points of an in-process virtual projector, handed to the
// program's link as a library table. Unlike the exported library, each test
// makes its own projector (scenario, state folder, restarts). Every call is
// watched: two threads inside the driver at once is counted as an overlap
// (the device list aside).

#include <memory>
#include <string>

#include "platform-library.h"
#include "sim-d2xx.h"
#include "sim-projector.h"

namespace slate::test {

class SimD2xxTable {
public:
    // Makes the projector (real clock) and routes the table to it; with
    // bCapture the modules see the X display named by DISPLAY.
    SimD2xxTable(sim::Scenario scenario, std::string strStateRoot, bool bCapture = false);
    ~SimD2xxTable();

    sim::VirtualProjector& projector() { return *m_pProjector; }
    sim::Module& module(int n = 0) { return m_pProjector->module(n); }
    std::unique_ptr<LibraryLoader> loader();
    // Another thread called into the driver while one was inside it.
    int overlaps() const;
    // Calls of one entry point so far.
    int calls(const std::string& strName) const;

private:
    std::unique_ptr<sim::VirtualProjector> m_pProjector;
    std::unique_ptr<sim::D2xx> m_pD2xx;
};

}  // namespace slate::test
