#include "settings-input-choices.h"

#include <QDebug>
#include <QStandardPaths>

#include "settings-ini.h"

namespace slate {

namespace {

constexpr char kGroup[] = "Input";
constexpr char kTouchInputKey[] = "Touch_Input";

}  // namespace

InputChoices& InputChoices::instance()
{
    static InputChoices s_choices;
    return s_choices;
}

QString InputChoices::userSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/slatework/input.ini");
}

void InputChoices::loadUserChoices()
{
    IniReader reader(userSettingsPath());
    if (!reader.isOpen())
        return;
    QSettings& ini = reader.ini();
    ini.beginGroup(QLatin1String(kGroup));
    bool bChosen = false;
    readIniBool(ini, kTouchInputKey, bChosen);
    m_bTouchChosen.store(bChosen, std::memory_order_relaxed);
}

void InputChoices::setTouchInputChosen(bool bChosen)
{
    if (m_bTouchChosen.exchange(bChosen, std::memory_order_relaxed) != bChosen)
        qInfo() << "input: touch input" << (bChosen ? "chosen" : "not chosen");
    IniWriter ini(userSettingsPath());
    ini.beginGroup(kGroup);
    ini.writeInt(kTouchInputKey, bChosen ? 1 : 0);
}

void InputChoices::setTuio(const ConfigStore::TuioSettings& tuio)
{
    {
        std::lock_guard lock(m_mutex);
        m_tuio = tuio;
    }
    m_nTuioGeneration.fetch_add(1, std::memory_order_release);
}

ConfigStore::TuioSettings InputChoices::tuio() const
{
    std::lock_guard lock(m_mutex);
    return m_tuio;
}

}  // namespace slate
