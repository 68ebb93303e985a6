// Each test binary runs inside one Qt application, on the offscreen platform
// unless the environment names another (the end-to-end tests use Xvfb).
#include <QApplication>
#include <gtest/gtest.h>

#include "test-threads.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    slate::test::keepOpenCvLoopsSerialUnderThreadSanitizer();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
