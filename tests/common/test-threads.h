#pragma once

namespace slate::test {

// Under ThreadSanitizer OpenCV's loops stay on the calling thread: they run on
// TBB's workers otherwise, whose hand-overs the runtime cannot see.
void keepOpenCvLoopsSerialUnderThreadSanitizer();

// How many times slower than a normal build this one runs its threads: the
// sanitizers' instrumentation, on a CI machine of two cores. Bounds that
// stand for the program's own deadlines are scaled by it, so a slow build
// does not look like a stalled module.
constexpr int kBuildSlowdown =
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    4;
#else
    1;
#endif

}  // namespace slate::test
