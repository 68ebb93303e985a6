// The boxes the link and the controller show: texts, buttons, and a box
// taken away while it runs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "app-message-boxes.h"

using namespace slate;

namespace {

struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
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
