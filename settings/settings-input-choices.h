#pragma once
// How the board's contacts leave the program, as the tracking output reads
// it on the worker thread: touch input instead of the mouse (the user's own
// choice) and the TUIO network output. Set on the GUI thread from the
// settings (start, tray, wizard).

#include <atomic>
#include <mutex>

#include "settings-config-store.h"

namespace slate {

class InputChoices {
public:
    static InputChoices& instance();

    // Both choices as the settings hold them.
    void loadFrom(const ConfigStore& config);

    bool touchInputChosen() const { return m_bTouchChosen.load(std::memory_order_relaxed); }
    // The person's choice: into their own settings, and in effect at once.
    void chooseTouchInput(ConfigStore& config, bool bChosen);

    ConfigStore::TuioSettings tuio() const;
    // The shared setting saved and in effect at once.
    void chooseTuio(ConfigStore& config, bool bEnabled);
    // Changes with every TUIO change, so a reader knows to take the new one.
    unsigned tuioGeneration() const { return m_nTuioGeneration.load(std::memory_order_acquire); }

private:
    void setTuio(const ConfigStore::TuioSettings& tuio);

    std::atomic<bool> m_bTouchChosen{false};
    mutable std::mutex m_mutex;
    ConfigStore::TuioSettings m_tuio;
    std::atomic<unsigned> m_nTuioGeneration{0};
};

}  // namespace slate
