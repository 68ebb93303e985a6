#pragma once
// The controller's texts by group and key, from the loaded language file.

#include "tracking-controller-seams.h"

namespace slate {

class LanguageTextProvider final : public TextProvider {
public:
    // "MESSAGEBOX", "M14" -> message text 13; other sections by name;
    // unknown keys give "".
    QString text(const QString& strGroup, const QString& strKey) const override;
};

}  // namespace slate
