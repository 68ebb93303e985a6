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

TEST(MessageBoxes, LinkBoxesHaveNoTitleAndTheirOneButton)
{
    MessageBoxes boxes(nullptr);
    SeenBox info;
    answerNextBox(info);
    boxes.information("FT_EE_UARead is not valid!");
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.text, "FT_EE_UARead is not valid!");
    EXPECT_EQ(info.buttons, QStringList({"ok"}));

    SeenBox warning;
    answerNextBox(warning);
    boxes.warning("The driver did not install correctly.");
    EXPECT_EQ(warning.buttons, QStringList({"OK"}));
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
