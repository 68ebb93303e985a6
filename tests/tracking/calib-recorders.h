/*
 * Logs what the handlers ask for and keeps just enough state to close a loop: a test picks its
 * next camera picture from nState and nLevel, feeds it to the handler, and compares the calls
 * afterwards. The logs hold the calls in the order they came.
 */
#pragma once
// Stand-ins for what the calibration handlers drive: the calibration window
// (records the paint states and keeps the target index) and the sensor gain
// (keeps the level as the link does and records every call).

#include <algorithm>
#include <string>
#include <vector>

#include "calibration-paint-target.h"
#include "tracking-autocal.h"

namespace slate::test {

class RecordingPaintTarget final : public CalibPaintTarget {
public:
    bool setPaintState(int nCode) override
    {
        calls.push_back(nCode);
        // A repaint is logged but leaves nState on the screen last painted, so a picture chosen by
        // nState does not change with it.
        if (nCode != kPaintRepaint)
            nState = nCode;
        return true;
    }
    int pointIndex() const override { return nIndex; }
    void setPointIndex(int n) override { nIndex = n; }
    void nextPoint() override { ++nIndex; }
    void setSpotSeen(bool bSeen) override { spotSeen.push_back(bSeen); }

    std::vector<int> calls;
    std::vector<bool> spotSeen;
    int nState = kPaintBlack;
    int nIndex = 0;
};

class RecordingGain final : public GainSteps {
public:
    static constexpr int kDefaultStep = 55;
    static constexpr int kDownBy = 16;

    void setGainStep(int nStep, int nSend, int nDevNum) override
    {
        nLevel = nOffset + nStep;
        calls.push_back("set " + std::to_string(nStep) + (nSend == 1 ? " sent" : "") + dev(nDevNum, nSend == 1));
    }
    void gainStepDown(int nDevNum) override
    {
        // From 55 this gives 39, 23, 7 and then 0, not -9.
        nLevel = std::max(nLevel - kDownBy, 0);
        calls.push_back("down" + dev(nDevNum, true));
    }
    void gainStepDefault(int nDevNum) override
    {
        nLevel = nOffset + kDefaultStep;
        calls.push_back("default" + dev(nDevNum, true));
    }
    void addGainOffset(int nAmount) override
    {
        // nLevel follows with the next set or default: after an offset of 4, step 55 gives 59.
        nOffset += nAmount;
        calls.push_back("offset " + std::to_string(nAmount));
    }
    void resetGainOffset() override
    {
        nOffset = 0;
        calls.push_back("reset");
    }

    std::vector<std::string> calls;
    int nLevel = 0;
    int nOffset = 0;

private:
    static std::string dev(int nDevNum, bool bSent)
    {
        // Camera 0 is left out, so expectations for a single camera read "down" without a suffix.
        return bSent && nDevNum != 0 ? " cam" + std::to_string(nDevNum) : std::string();
    }
};

}  // namespace slate::test
