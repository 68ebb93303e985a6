/*
 * Turns OpenCV's threading off in builds that define __SANITIZE_THREAD__.
 */
#include "test-threads.h"

#include <opencv2/core.hpp>

namespace slate::test {

void keepOpenCvLoopsSerialUnderThreadSanitizer()
{
#if defined(__SANITIZE_THREAD__)
    cv::setNumThreads(0);
#endif
}

}  // namespace slate::test
