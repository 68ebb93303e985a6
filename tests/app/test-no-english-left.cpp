// Under a language whose every text is its key in Cyrillic letters, no Latin
// word may be left on the teacher's screens: each one would be a text that
// does not come from the language files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include "app-tray-icon.h"
#include "calibration-alignment-view.h"
#include "dialogs-engineer-mode.h"
#include "dialogs-setup-wizard.h"
#include "main-window-fixture.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "test-language-file.h"
#include "test-tempdir.h"

using namespace slate;
using test::MainWindowRig;

namespace {

// "C14" -> "С14": the key stays readable in a failure, without a Latin letter.
QString pseudo(const QString& strKey)
{
    static const QHash<QChar, QChar> kLetters{{'C', u'С'}, {'T', u'Т'}, {'M', u'М'}, {'L', u'Л'},
                                              {'W', u'Ш'}, {'R', u'Р'}};
    QString strText;
    for (QChar c : strKey)
        strText += c.isLetter() ? kLetters.value(c, u'Ж') : c;
    return strText;
}

class PseudoLanguage {
public:
    PseudoLanguage()
    {
        const auto line = [](const QString& strKey, const QString& strValue) {
            return (strKey + "=\"" + strValue + "\"\n").toUtf8();
        };
        // The English placeholders kept: the windows fill them in.
        static const QRegularExpression placeholder(QStringLiteral("%[0-9]+"));
        const QByteArray texts = test::languageFileLikeEnglish(
            QStringLiteral(SLATE_LANGUAGE_DIR "/") + QLatin1String(LanguageTexts::fileName(LanguageTexts::kEnglishIndex)),
            [](const QString& strKey, const QString& strEnglish) {
                QString strText = pseudo(strKey);
                for (auto it = placeholder.globalMatch(strEnglish); it.hasNext();)
                    strText += QLatin1Char(' ') + it.next().captured();
                return strText;
            });
        m_folder.write(QString::fromLatin1(LanguageTexts::fileName(LanguageTexts::kEnglishIndex)), texts);
        QByteArray names = QByteArray("[") + kNameGroup.group + "]\n";
        for (int k = 0; k < kNameGroup.nCount; ++k)
            names += line(languageKey(kNameGroup, k), pseudo(languageKey(kNameGroup, k)));
        m_folder.write(QString::fromLatin1(kLanguageIndexFile), names);
    }
    QString path() const { return m_folder.path(); }

private:
    test::TempFolder m_folder;
};

// Latin words of two letters or more, less the product's own name and the
// paths a text may quote.
QStringList englishWords(QString strText)
{
    static const QRegularExpression path(QStringLiteral("/\\S+"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    strText.remove(path);
    QStringList words;
    for (auto it = word.globalMatch(strText); it.hasNext();) {
        const QString strWord = it.next().captured();
        if (strWord != QLatin1String("Slatework"))
            words << strWord;
    }
    return words;
}

// Every text a visible control of pWindow shows, with where it is.
QStringList shownTexts(QWidget* pWindow)
{
    QStringList texts{pWindow->objectName() + " title: " + pWindow->windowTitle()};
    for (QWidget* p : pWindow->findChildren<QWidget*>()) {
        if (!p->isVisibleTo(pWindow))
            continue;
        const QString strWhere = pWindow->objectName() + '/' + p->objectName() + ": ";
        if (auto* pLabel = qobject_cast<QLabel*>(p))
            texts << strWhere + pLabel->text();
        else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
            texts << strWhere + pButton->text() << strWhere + pButton->toolTip();
        else if (auto* pGroup = qobject_cast<QGroupBox*>(p))
            texts << strWhere + pGroup->title();
        else if (auto* pEdit = qobject_cast<QTextEdit*>(p))
            texts << strWhere + pEdit->toPlainText();
        else if (auto* pCombo = qobject_cast<QComboBox*>(p))
            for (int i = 0; i < pCombo->count(); ++i)
                texts << strWhere + pCombo->itemText(i);
    }
    return texts;
}

void expectNoEnglish(const QStringList& texts)
{
    for (const QString& strText : texts)
        EXPECT_TRUE(englishWords(strText.section(": ", 1)).isEmpty()) << strText.toStdString();
}

}  // namespace

TEST(PseudoLanguage, NoEnglishWordLeftOnTheTeachersScreens)
{
    PseudoLanguage language;
    MainWindowRig rig;
    rig.prepareControl = [](test::RecordingControl& control) {
        control.onEvent = [&control](int nEvent) {
            if (nEvent == 1)
                control.bConnected = true;
        };
    };
    LanguageTexts::setFolder(language.path());
    MainWindow& window = rig.build();
    window.config()->setLanguageId(LanguageTexts::kEnglishIndex + 1);
    window.startUp();

    // The wizard, page after page.
    window.StartWizardMenu();
    SetupWizard& wizard = *window.wizard();
    auto* pStack = wizard.findChild<QStackedWidget*>("stackedWidget");
    for (int nPage = 0; nPage < pStack->count(); ++nPage) {
        SCOPED_TRACE(nPage);
        expectNoEnglish(shownTexts(&wizard));
        wizard.clickNext();
    }

    // The tray menu, its state line included.
    QStringList menu;
    for (QAction* pAction : window.tray()->menu()->actions())
        menu << "tray menu: " + pAction->text();
    menu << "tray tool tip: " + window.tray()->toolTip();
    expectNoEnglish(menu);

    window.StartAlignmentDisplay();
    expectNoEnglish(shownTexts(window.alignment()));

    // The technician's window behind the alignment view.
    window.startEngineerMode(0);
    ASSERT_NE(window.engineerMode(), nullptr);
    expectNoEnglish(shownTexts(window.engineerMode()));

    // Qt's file dialog, where the whiteboard program is chosen.
    QFileDialog chooser;
    prepareProgramChooser(chooser);
    chooser.show();
    expectNoEnglish(shownTexts(&chooser));
    chooser.close();


    // The About box runs modally: looked at from inside its run.
    QStringList about;
    QTimer::singleShot(100, [&about] {
        if (QWidget* pBox = QApplication::activeModalWidget()) {
            about = shownTexts(pBox);
            pBox->close();
        }
    });
    window.StartAbout();
    ASSERT_FALSE(about.isEmpty());
    expectNoEnglish(about);

    // The notices of the missing helpers.
    window.startOnScreenKeyboard();
    window.startWhiteboardApp();
    ASSERT_GE(rig.notices.size(), 2);
    for (const QString& strNotice : rig.notices)
        EXPECT_TRUE(englishWords(strNotice).isEmpty()) << strNotice.toStdString();
    window.close();
}
