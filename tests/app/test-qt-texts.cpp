// Qt's own strings (the file dialog, the standard buttons) in the program's
// language: Qt's translation where Qt ships one, ours where it has none.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app-doubles.h"
#include "app-qt-texts.h"
#include "dialogs-setup-wizard.h"
#include "settings-classroom-texts.h"
#include "settings-language.h"

using namespace slate;

namespace {

int languageIndex(const char* pFile)
{
    for (int i = 0; i < LanguageTexts::kLanguageCount; ++i)
        if (QLatin1String(LanguageTexts::fileName(i)) == QLatin1String(pFile))
            return i;
    return -1;
}

}  // namespace

TEST(QtTexts, FileDialogButtonsAndMenusSpeakEveryLanguageQtsOwnFirst)
{
    struct Row {
        const char* pFile;
        bool bQtsOwn;
    };
    // Debian's Qt translations have Swedish, Romanian, Lithuanian,
    // Indonesian and Norwegian Bokmål missing; German is there.
    const Row rows[] = {{"SWE.lng", false}, {"ROM.lng", false}, {"LTU.lng", false}, {"IND.lng", false},
                        {"NOR.lng", false}, {"DEU.lng", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pFile);
        const int nIndex = languageIndex(row.pFile);
        ASSERT_GE(nIndex, 0);
        test::ShippedLanguage language(nIndex);
        const QString strOurs = classroom::text(classroom::kFileLookIn);
        ASSERT_FALSE(strOurs.isEmpty());
        QtTranslations translations(nIndex);
        EXPECT_EQ(translations.hasQtsOwn(), row.bQtsOwn);
        const QString strShown = QCoreApplication::translate("QFileDialog", "Look in:");
        EXPECT_NE(strShown, QStringLiteral("Look in:"));
        if (!row.bQtsOwn) {
            EXPECT_EQ(strShown, strOurs);
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), LanguageTexts::configText(13));
            EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), classroom::text(classroom::kEditPaste));
            // Ours without its mnemonic where Qt's text has none.
            EXPECT_FALSE(QCoreApplication::translate("QFileDialog", "Open").contains('&'));
        } else {
            QTranslator qts;
            ASSERT_TRUE(qts.load(QLocale(LanguageTexts::localeLanguage(nIndex)), QStringLiteral("qtbase"),
                                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
            EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Parent Directory"),
                      qts.translate("QFileDialog", "Parent Directory"));
        }
    }
    // Gone with the object: Qt's English source again.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The dialog that chooses the whiteboard program, as a Swedish teacher sees
// it: none of Qt's English left in its labels, buttons and tool tips.
TEST(QtTexts, TheProgramChooserShowsNoneOfQtsEnglish)
{
    const int nSwedish = languageIndex("SWE.lng");
    ASSERT_GE(nSwedish, 0);
    test::ShippedLanguage language(nSwedish);
    QtTranslations translations(nSwedish);
    QFileDialog chooser;
    prepareProgramChooser(chooser);
    chooser.show();
    QStringList shown{chooser.windowTitle()};
    for (QWidget* p : chooser.findChildren<QWidget*>()) {
        if (!p->isVisibleTo(&chooser))
            continue;
        if (auto* pLabel = qobject_cast<QLabel*>(p))
            shown << pLabel->text();
        else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
            shown << pButton->text() << pButton->toolTip();
        else if (auto* pCombo = qobject_cast<QComboBox*>(p); pCombo && pCombo->objectName() == "fileTypeCombo")
            shown << pCombo->currentText();
    }
    const QStringList english{"Look in", "File name", "File &name", "Files of type", "Back", "Forward",
                              "Parent Directory", "Create New Folder", "List View", "Detail View",
                              "Open", "Cancel", "Applications"};
    for (const QString& strText : shown)
        for (const QString& strEnglish : english)
            EXPECT_FALSE(strText.contains(strEnglish)) << strText.toStdString();
    EXPECT_TRUE(shown.contains(classroom::text(classroom::kFileLookIn))) << shown.join(" | ").toStdString();
    chooser.close();
}
