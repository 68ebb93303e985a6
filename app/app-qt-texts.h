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

// Qt's strings in the language of nLanguageIndex for as long as it lives:
// Qt's translation where Qt ships one, ours for what it lacks.
class QtTranslations {
public:
    explicit QtTranslations(int nLanguageIndex);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Qt ships a translation for the language.
    bool hasQtsOwn() const { return m_bQtsOwn; }

private:
    QtTextsFromLanguageFile m_ours;
    QTranslator m_qts;
    bool m_bQtsOwn = false;
};

}  // namespace slate
