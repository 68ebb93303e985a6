#pragma once

namespace slate::test {

// Under ThreadSanitizer OpenCV's loops stay on the calling thread: they run on
// TBB's workers otherwise, whose hand-overs the runtime cannot see.
void keepOpenCvLoopsSerialUnderThreadSanitizer();

}  // namespace slate::test
