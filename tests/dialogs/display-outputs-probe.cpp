// Prints the display layer's log of the outputs, line by line, on the X
// server of $DISPLAY until it is ended.

#include <cstdio>

#include <QGuiApplication>

#include "display-output-log.h"
#include "platform-screen-watch.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& strMessage) {
        std::printf("%s\n", qPrintable(strMessage));
        std::fflush(stdout);
    });
    QGuiApplication app(argc, argv);
    const auto pScreens = slate::makeScreenChangeSource();
    const slate::OutputChangeLog log(pScreens.get());
    return QGuiApplication::exec();
}
