#pragma once
// What the worker's tracking loop hands its spot-run bytes to. The loop reads
// each camera byte by byte until that camera's end-of-frame record has
// arrived, then, once every camera has its frame, has the slots dispatched.
// The pen tracker and pointer output sit behind it; tests use a recorder.
// Called on the worker thread only, except where said.

#include <cstdint>

namespace slate {

class SpotFrameSeam {
public:
    virtual ~SpotFrameSeam() = default;
    // State entry (worker stopped): parser, spot image, previous points and
    // the camera's touch slots cleared.
    virtual void resetCamera(int nDevNum) = 0;
    // One byte of camera nDevNum; sets *pbFrameReady at its end-of-frame record.
    virtual void trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady) = 0;
    // A piece of camera nDevNum's stream up to and including its end-of-frame
    // record; returns the bytes used (the rest start the next frame).
    virtual int trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady)
    {
        *pbFrameReady = false;
        for (int i = 0; i < nBytes; ++i) {
            trackByte(pBytes[i], nDevNum, pbFrameReady);
            if (*pbFrameReady)
                return i + 1;
        }
        return nBytes;
    }
    // Every camera has delivered its frame.
    virtual void dispatchTouchSlots(int nCameraCount) = 0;
    // Leaving the tracking state (GUI thread, worker stopped): every contact
    // and button goes up.
    virtual void releaseAll() = 0;
};

}  // namespace slate
