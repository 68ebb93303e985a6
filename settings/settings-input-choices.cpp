/*
 * Each choice goes into the settings store first and is then published here for other threads: the
 * touch flag as an atomic, the TUIO settings as a copy under a mutex.
 */
#include "settings-input-choices.h"

#include <QDebug>

namespace slate {

InputChoices& InputChoices::instance()
{
    static InputChoices s_choices;
    return s_choices;
}

void InputChoices::loadFrom(const ConfigStore& config)
{
    m_bTouchChosen.store(config.touchInput(), std::memory_order_relaxed);
    setTuio(config.tuio());
}

void InputChoices::chooseTouchInput(ConfigStore& config, bool bChosen)
{
    config.setTouchInput(bChosen);
    config.saveTouchInput();
    if (m_bTouchChosen.exchange(bChosen, std::memory_order_relaxed) != bChosen)
        qInfo() << "input: touch input" << (bChosen ? "chosen" : "not chosen");
}

void InputChoices::chooseTuio(ConfigStore& config, bool bEnabled)
{
    config.setTuioEnabled(bEnabled);
    config.saveTuio();
    setTuio(config.tuio());
}

void InputChoices::setTuio(const ConfigStore::TuioSettings& tuio)
{
    {
        std::lock_guard lock(m_mutex);
        m_tuio = tuio;
    }
    // Raised after the copy is in place: a reader that sees the new number gets these settings or
    // later ones from tuio().
    m_nTuioGeneration.fetch_add(1, std::memory_order_release);
}

ConfigStore::TuioSettings InputChoices::tuio() const
{
    std::lock_guard lock(m_mutex);
    return m_tuio;
}

}  // namespace slate
