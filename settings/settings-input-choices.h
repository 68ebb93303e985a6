#pragma once
// How the person wants the board's contacts to leave the program: touch
// input instead of the mouse (their own choice, kept in their own settings,
// never in the shared folder), and the TUIO network output. Set on the GUI
// thread (tray, wizard), read by the tracking output on the worker thread.

#include <atomic>
#include <mutex>

#include <QString>

#include "settings-config-store.h"

namespace slate {

class InputChoices {
public:
    static InputChoices& instance();

    // The user's own settings file, beside their other configuration.
    static QString userSettingsPath();
    void loadUserChoices();

    bool touchInputChosen() const { return m_bTouchChosen.load(std::memory_order_relaxed); }
    // Also saves it for this user.
    void setTouchInputChosen(bool bChosen);

    void setTuio(const ConfigStore::TuioSettings& tuio);
    ConfigStore::TuioSettings tuio() const;
    // Changes with every setTuio, so a reader knows to take the new one.
    unsigned tuioGeneration() const { return m_nTuioGeneration.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_bTouchChosen{false};
    mutable std::mutex m_mutex;
    ConfigStore::TuioSettings m_tuio;
    std::atomic<unsigned> m_nTuioGeneration{0};
};

}  // namespace slate
