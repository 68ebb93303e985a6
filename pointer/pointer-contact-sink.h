#pragma once
// A receiver of every frame's debounced contacts beside the input routes
// (a network output such as TUIO).

#include <span>

namespace slate {

struct FrameContact {
    int nNumber = 0;  // output number, kept while the contact lasts
    int nX = 0;       // desktop pixels, as tracked
    int nY = 0;
};

class ContactSink {
public:
    virtual ~ContactSink() = default;
    // Once per camera frame, also with no contact.
    virtual void contactFrame(std::span<const FrameContact> contacts) = 0;
};

}  // namespace slate
