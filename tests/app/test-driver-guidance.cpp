// The link's warnings as the user sees them: a missing D2XX library is
// reported with the link's own text and, below it, where the library comes
// from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

// Runs pShow, reads the modal box it opens and closes it.
template <typename Fn>
ShownBox captureBox(Fn pShow)
{
    ShownBox shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        shown = {true, pBox->text(), pBox->informativeText()};
        pBox->accept();
    });
    poll.start(10);
    QTimer::singleShot(5000, [] {
        if (QWidget* pModal = QApplication::activeModalWidget())
            pModal->close();
    });
    pShow();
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
