// The boxes the link and the controller show: texts, buttons, and a box
// taken away while it runs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app-doubles.h"
#include "app-message-boxes.h"
#include "settings-classroom-texts.h"
#include "settings-feedback-texts.h"
#include "settings-language.h"
#include "settings-language-sections.h"

using namespace slate;

namespace {

struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    QString strDefault;
};

// Looks at the box that is open next, then presses its only button.
void answerNextBox(SeenBox& seen)
{
    QTimer::singleShot(50, [&seen] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        seen.title = pBox->windowTitle();
        seen.text = pBox->text();
        for (QAbstractButton* pButton : pBox->buttons())
            seen.buttons << pButton->text();
        pBox->buttons().front()->click();
    });
}

}  // namespace

namespace {

QList<QMessageBox*> openBoxesSaying(const QString& strText)
{
    QList<QMessageBox*> found;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible() && pBox->text() == strText)
            found << pBox;
    return found;
}

QStringList buttonTexts(const QMessageBox* pBox)
{
    QStringList texts;
    for (QAbstractButton* pButton : pBox->buttons())
        texts << pButton->text();
    return texts;
}

}  // namespace

TEST(MessageBoxes, LinkBoxesWaitForNoAnswerAndShowATextOnce)
{
    MessageBoxes boxes(nullptr);
    const QString strNotice = "The bridge's stored settings were repaired.";
    // Returning at all shows they do not wait: nobody answers here.
    boxes.information(strNotice);
    boxes.information(strNotice);
    boxes.warning("The driver did not install correctly.");

    const QList<QMessageBox*> info = openBoxesSaying(strNotice);
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0]->windowTitle(), "");
    EXPECT_FALSE(info[0]->isModal());
    EXPECT_EQ(buttonTexts(info[0]), QStringList({"OK"}));
    const QList<QMessageBox*> warning = openBoxesSaying("The driver did not install correctly.");
    ASSERT_EQ(warning.size(), 1);
    EXPECT_EQ(buttonTexts(warning[0]), QStringList({"OK"}));
    EXPECT_FALSE(warning[0]->informativeText().isEmpty());

    // Closed, the same text may come again.
    info[0]->buttons().front()->click();
    QApplication::processEvents();
    boxes.information(strNotice);
    EXPECT_EQ(openBoxesSaying(strNotice).size(), 1);
}

// One message per cause: a D2XX call the link could not make follows the
// driver box, so it goes to the log, never to the user.
TEST(MessageBoxes, ADriverCallNameIsNoBox)
{
    MessageBoxes boxes(nullptr);
    boxes.information("FT_CreateDeviceInfoList is not valid!");
    boxes.information("FT_EE_UARead is not valid!");
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(pWidget) && pWidget->isVisible())
            << qobject_cast<QMessageBox*>(pWidget)->text().toStdString();
}

TEST(MessageBoxes, ControllerBoxAnswersTrueOnItsButtonFalseWhenTakenAway)
{
    QDialog mainWindow;
    mainWindow.setWindowTitle("Main");
    MessageBoxes boxes(&mainWindow);
    SeenBox seen;
    answerNextBox(seen);
    EXPECT_TRUE(boxes.showModalMessage("The automatic calibration did not succeed.", "OK"));
    EXPECT_EQ(seen.title, "Main");
    EXPECT_EQ(seen.buttons, QStringList({"OK"}));

    QTimer::singleShot(50, [&boxes] { boxes.deleteMessageBox(); });
    EXPECT_FALSE(boxes.showModalMessage("again", "OK"));
    boxes.deleteMessageBox();  // nothing open: nothing happens
}

namespace {

// Looks at the box that is open next, then presses the button saying
// strAnswer.
void answerNextBoxWith(SeenBox& seen, const QString& strAnswer)
{
    QTimer::singleShot(50, [&seen, strAnswer] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        seen = {pBox->windowTitle(), pBox->text(), {}};
        for (QAbstractButton* pButton : pBox->buttons())
            seen.buttons << pButton->text();
        seen.strDefault = pBox->defaultButton() ? pBox->defaultButton()->text() : QString();
        for (QAbstractButton* pButton : pBox->buttons())
            if (pButton->text() == strAnswer)
                pButton->click();
    });
}

QString feedbackText(const char* pKey)
{
    return languageSectionText(QString::fromLatin1(feedback::kSection), QString::fromLatin1(pKey));
}

}  // namespace

// Nothing in the room changed between two attempts that end alike: the
// second box says what has to change and offers the camera's own view.
TEST(MessageBoxes, ARetryThatFailsAlikeSaysWhatToChangeAndOffersTheCameraPicture)
{
    test::ShippedLanguage english(LanguageTexts::kEnglishIndex);
    MessageBoxes boxes(nullptr);
    int nCameraShown = 0;
    boxes.onShowCameraPicture = [&nCameraShown] { ++nCameraShown; };
    const QString strScreen = feedbackText(feedback::kScreenNotFound);
    const QString strRetry = feedbackText(feedback::kRetry);
    const QString strByHand = feedbackText(feedback::kCalibrateByHand);
    const QString strCamera = classroom::text(classroom::kShowCameraPicture);
    ASSERT_FALSE(strScreen.isEmpty());

    SeenBox seen;
    answerNextBoxWith(seen, strRetry);
    EXPECT_EQ(boxes.showCalibrationFailure(strScreen, strByHand, strRetry), FailureAnswer::Retry);
    EXPECT_EQ(seen.text, strScreen);
    EXPECT_EQ(seen.buttons, QStringList({strRetry, strByHand, strCamera}));
    EXPECT_EQ(seen.strDefault, strRetry);

    answerNextBoxWith(seen, strCamera);
    EXPECT_EQ(boxes.showCalibrationFailure(strScreen, strByHand, strRetry), FailureAnswer::Closed);
    EXPECT_EQ(seen.text, classroom::text(classroom::kScreenNotFoundAgain));
    EXPECT_EQ(seen.strDefault, strCamera);
    EXPECT_EQ(nCameraShown, 0) << "shown once the controller is done with the failure";
    QApplication::processEvents();
    EXPECT_EQ(nCameraShown, 1);

    // Not retried: the next failure is told as it is.
    answerNextBoxWith(seen, strByHand);
    EXPECT_EQ(boxes.showCalibrationFailure(strScreen, strByHand, strRetry), FailureAnswer::CalibrateByHand);
    EXPECT_EQ(seen.text, strScreen);

    // A fit that failed is nothing the camera picture shows.
    answerNextBoxWith(seen, strRetry);
    boxes.showCalibrationFailure(feedbackText(feedback::kFitFailed), strByHand, strRetry);
    EXPECT_EQ(seen.buttons, QStringList({strRetry, strByHand}));
}
