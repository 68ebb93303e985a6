#pragma once
// The small context pairs the main window owns and hands to its windows by
// address; a window copies the values and never refers to the pair again.

namespace slate {

class ConfigStore;
class LanguageTexts;

struct ConfigLanguageContext {
    ConfigStore* m_pConfig = nullptr;
    LanguageTexts* m_pLanguage = nullptr;
};

struct ConfigDeviceContext {
    ConfigStore* m_pConfig = nullptr;
    int nDevNum = 0;
};

}  // namespace slate
