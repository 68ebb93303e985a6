#include "app-engine.h"

#include "app-controller-adapter.h"
#include "app-message-boxes.h"
#include "app-text-provider.h"

namespace slate {

std::unique_ptr<KestrelControl> makeEngine(ConfigStore* pConfig, MessageBoxes* pBoxes, QObject* pParent,
                                           std::unique_ptr<LibraryLoader> pD2xx)
{
    static LanguageTextProvider s_texts;
    ControllerParts parts;
    parts.pLoader = std::move(pD2xx);
    parts.pNotifier = pBoxes;
    parts.pUi = pBoxes;
    return std::make_unique<ControllerAdapter>(pConfig, &s_texts, std::move(parts), nullptr, pParent);
}

}  // namespace slate
