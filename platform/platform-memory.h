#pragma once
// How the process allocates memory.

namespace slate {

// Called first thing in main. Each new thread (the worker's pool, the
// calibration's sweep lanes, the driver's own) would otherwise get a
// malloc arena of its own that keeps the frames it freed, and large frames
// freed into an arena fragment it: the resident size grew with every
// calibration and every replug.
void tuneAllocator();

}  // namespace slate
