// The link's warnings as the user sees them: a missing D2XX library is
// reported with the link's own text and, below it, where the library comes
// from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "app-message-boxes.h"
#include "link-projector.h"
#include "platform-library.h"
#include "platform-sleeper.h"

using namespace slate;

namespace {

struct ShownBox {
    bool bShown = false;
    QString strText;
    QString strInformative;
};

// Runs pShow, reads the box it left on screen and closes it.
template <typename Fn>
ShownBox captureBox(Fn pShow)
{
    pShow();
    ShownBox shown;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pBox = qobject_cast<QMessageBox*>(pWidget);
        if (!pBox || !pBox->isVisible())
            continue;
        shown = {true, pBox->text(), pBox->informativeText()};
        pBox->close();
    }
    return shown;
}

}  // namespace

TEST(MessageBoxes, MissingDriverKeepsTheLinkTextAndSaysWhereToGetTheLibrary)
{
    MessageBoxes boxes(nullptr);
    const ShownBox shown = captureBox([&] {
        ProjectorLink link(nullptr, &boxes, makeLibraryLoaderForPath("/nonexistent/libftd2xx.so"),
                           systemSleeper());
    });
    ASSERT_TRUE(shown.bShown);
    EXPECT_EQ(shown.strText, "The driver did not install correctly.");
    EXPECT_EQ(shown.strInformative, driverDownloadGuidance());
    EXPECT_TRUE(shown.strInformative.contains("https://ftdichip.com/drivers/d2xx-drivers/"));
    EXPECT_TRUE(shown.strInformative.contains("libftd2xx.so"));
}

TEST(MessageBoxes, OtherWarningsCarryNoDriverGuidance)
{
    MessageBoxes boxes(nullptr);
    const ShownBox shown = captureBox([&] { boxes.warning("Camera module not found."); });
    ASSERT_TRUE(shown.bShown);
    EXPECT_TRUE(shown.strInformative.isEmpty());
}
