#pragma once
// Synthetic key strokes. The projector watches the Caps Lock indicator, so
// two toggles one second apart are a message to it.

#include <memory>

namespace slate {

class KeySynth {
public:
    virtual ~KeySynth() = default;
    // Press and release of Caps Lock; false without a keyboard to fake.
    virtual bool tapCapsLock() = 0;
    // Whether Caps Lock is locked now.
    virtual bool capsLockOn() = 0;
};

std::unique_ptr<KeySynth> makeKeySynth();

}  // namespace slate
