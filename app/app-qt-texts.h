#pragma once
// Qt's own strings (the file dialog, the standard buttons) from our
// language files, for the languages Qt ships no translation of. Installed
// before Qt's translation, so Qt's wins wherever it has the string.

#include <QTranslator>

namespace slate {

class QtTextsFromLanguageFile final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* pContext, const char* pSource, const char* pDisambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace slate
