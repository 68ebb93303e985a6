// main() of a test binary that shows real windows: a private Xvfb comes up
// before the application so Qt connects to it; without Xvfb the binary runs
// offscreen and its tests skip. Not started just to list the tests.
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "test-threads.h"
#include "test-xvfb.h"

namespace slate::test {

namespace {
std::string g_strDisplay;
}  // namespace

const std::string& privateDisplay()
{
    return g_strDisplay;
}

}  // namespace slate::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    slate::test::keepOpenCvLoopsSerialUnderThreadSanitizer();
    std::unique_ptr<slate::test::Xvfb> pServer;
    if (!::testing::GTEST_FLAG(list_tests)) {
        pServer = std::make_unique<slate::test::Xvfb>("1280x800x24");
        slate::test::g_strDisplay = pServer->display();
    }
    if (!slate::test::g_strDisplay.empty()) {
        qputenv("DISPLAY", QByteArray::fromStdString(slate::test::g_strDisplay));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
