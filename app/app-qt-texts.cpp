/*
 * Answers Qt's lookups of its built-in strings, such as file dialog labels and standard buttons,
 * with texts from the loaded language file. A table pairs Qt's context and source text with a
 * language key, and QtTextsFromLanguageFile searches it at each lookup. QtTranslations installs
 * that translator beneath Qt's own qtbase translation for the chosen language and removes both
 * when it is destroyed. The texts are fetched when Qt asks, not when the translator is installed.
 */
#include "app-qt-texts.h"

#include <cstring>

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>

#include "settings-classroom-texts.h"
#include "settings-language.h"

namespace slate {

namespace {

// Whether a text loses its accelerator mark. Drop serves sources that have none themselves, such
// as the plain "Open" that shares its key with "&Open".
enum class Mnemonic { Keep, Drop };

struct QtText {
    // Context and source are compared byte for byte, so both must repeat Qt's spelling exactly,
    // with every "&", colon and "(*)".
    const char* pContext;
    const char* pSource;
    const char* pKey;  // CLASSROOM key; null: the configuration group's OK
    Mnemonic eMnemonic = Mnemonic::Keep;
};

// The strings the program's file dialog shows (its labels, buttons, menus,
// columns and the places list), the standard buttons of its boxes and the
// entry fields' context menu.
constexpr QtText kQtTexts[] = {
    {"QFileDialog", "&Open", classroom::kFileOpen},
    {"QFileDialog", "Open", classroom::kFileOpen, Mnemonic::Drop},
    {"QPlatformTheme", "Open", classroom::kFileOpen, Mnemonic::Drop},
    {"QPlatformTheme", "Cancel", classroom::kFileCancel},
    {"QPlatformTheme", "OK", nullptr},
    {"QFileDialog", "Look in:", classroom::kFileLookIn},
    {"QFileDialog", "File &name:", classroom::kFileName},
    {"QFileDialog", "Files of type:", classroom::kFileType},
    {"QFileDialog", "Back", classroom::kFileBack},
    {"QFileDialog", "Forward", classroom::kFileForward},
    {"QFileDialog", "Parent Directory", classroom::kFileParent},
    {"QFileDialog", "Create New Folder", classroom::kFileNewFolder, Mnemonic::Drop},
    {"QFileDialog", "&New Folder", classroom::kFileNewFolder},
    {"QFileDialog", "List View", classroom::kFileListView},
    {"QFileDialog", "Detail View", classroom::kFileDetailView},
    {"QFileDialog", "Show &hidden files", classroom::kFileShowHidden},
    {"QFileDialog", "&Rename", classroom::kFileRename},
    {"QFileDialog", "&Delete", classroom::kFileDelete},
    {"QFileDialog", "All Files (*)", classroom::kFileAllFiles},
    {"QFileSystemModel", "Name", classroom::kFileColumnName},
    {"QFileSystemModel", "Size", classroom::kFileColumnSize},
    {"QFileSystemModel", "Type", classroom::kFileColumnType},
    {"QFileSystemModel", "Date Modified", classroom::kFileColumnDate},
    {"QFileSystemModel", "Computer", classroom::kFileComputer},
    {"QAbstractFileIconProvider", "Folder", classroom::kFileFolder},
    {"QAbstractFileIconProvider", "Drive", classroom::kFileDrive},
    {"QLineEdit", "&Undo", classroom::kEditUndo},
    {"QLineEdit", "&Redo", classroom::kEditRedo},
    {"QLineEdit", "Cu&t", classroom::kEditCut},
    {"QLineEdit", "&Copy", classroom::kEditCopy},
    {"QLineEdit", "&Paste", classroom::kEditPaste},
    {"QLineEdit", "Delete", classroom::kEditDelete},
    {"QLineEdit", "Select All", classroom::kEditSelectAll},
    {"QAbstractSpinBox", "&Select All", classroom::kEditSelectAll},
    {"QAbstractSpinBox", "&Step up", classroom::kStepUp},
    {"QAbstractSpinBox", "Step &down", classroom::kStepDown},
};

// "Open (&O)" becomes "Open", the trim taking the space left behind; "Cu&t" becomes "Cut".
QString withoutMnemonic(QString strText)
{
    // "(&O)" as CJK texts write it goes whole; a lone "&" just goes.
    static const QRegularExpression bracketed(QStringLiteral("\\(&.\\)"));
    // The bracketed form has to go first: with the "&" already removed, "(O)" would no longer
    // match and would stay in the text.
    strText.remove(bracketed);
    return strText.remove(QLatin1Char('&')).trimmed();
}

}  // namespace

// Disambiguation and plural count are ignored, as no table entry depends on them. A string outside
// the table gives a null QString, which Qt takes as "not translated" and goes on to its next
// translator or the source text.
QString QtTextsFromLanguageFile::translate(const char* pContext, const char* pSource, const char*, int) const
{
    if (!pContext || !pSource)
        return {};
    for (const QtText& entry : kQtTexts) {
        if (std::strcmp(entry.pContext, pContext) != 0 || std::strcmp(entry.pSource, pSource) != 0)
            continue;
        const QString strText = entry.pKey ? classroom::text(entry.pKey) : LanguageTexts::configText(LanguageTexts::kConfigOk);
        return entry.eMnemonic == Mnemonic::Drop ? withoutMnemonic(strText) : strText;
    }
    return {};
}

QtTranslations::QtTranslations(int nLanguageIndex)
{
    // The language alone does not tell the two Chinese scripts apart, so the index picks the
    // territory: 2 leads to the zh_CN translation, 3 to zh_TW. Portuguese is likewise steered to
    // pt_BR.
    constexpr int kSimplifiedChineseIndex = 2;
    constexpr int kTraditionalChineseIndex = 3;
    QLocale::Territory eTerritory = QLocale::AnyTerritory;
    if (nLanguageIndex == kSimplifiedChineseIndex)
        eTerritory = QLocale::China;
    else if (nLanguageIndex == kTraditionalChineseIndex)
        eTerritory = QLocale::Taiwan;
    else if (LanguageTexts::localeLanguage(nLanguageIndex) == QLocale::Portuguese)
        eTerritory = QLocale::Brazil;
    const QLocale locale(LanguageTexts::localeLanguage(nLanguageIndex), eTerritory);
    // Ours first: Qt asks the last one installed first, so ours fills only
    // what Qt's own translation lacks (all of it in five of our languages).
    QCoreApplication::installTranslator(&m_ours);
    m_bQtsOwn = m_qts.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_bQtsOwn)
        QCoreApplication::installTranslator(&m_qts);
    else
        qDebug() << "no Qt translation for" << locale.name() << "- the program's own texts stand in";
}

// Both leave the application before the members are destroyed. Removing m_qts is harmless when it
// was never installed.
QtTranslations::~QtTranslations()
{
    QCoreApplication::removeTranslator(&m_qts);
    QCoreApplication::removeTranslator(&m_ours);
}

}  // namespace slate
