// imgscale: the window program.
//
// Starts the Qt application at the desktop's scale, with Qt's own texts in
// Chinese and the menu entry as its desktop file, and shows FrmMain;
// `imgscale FILE` opens FILE right after. The program ends when the window is
// closed. Without a display it says so in one line and how to run it under a
// virtual one, instead of letting Qt abort.
#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/FrmMain.h"
#include "ui/StartUp.h"

namespace {

const char* const kNoDisplayHint =
    "imgscale: no display to open the window on (DISPLAY/WAYLAND_DISPLAY not set or unreachable); "
    "run it under a virtual display, e.g. xvfb-run build/imgscale\n";

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QtMessageHandler defaultMessageHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString message;
};
std::vector<HeldMessage> heldMessages;

// A display that is set but cannot be reached makes Qt give up with a fatal
// message of many lines. While the application starts its messages are held
// back: on a fatal one only our line is written, otherwise they are passed on.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayHint, stderr);
        std::_Exit(2);
    }
    heldMessages.push_back({type, message});
}

void PassOnHeldMessages() {
    if (defaultMessageHandler == nullptr) return;
    for (const HeldMessage& held : heldMessages) defaultMessageHandler(held.type, QMessageLogContext(), held.message);
    heldMessages.clear();
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs(kNoDisplayHint, stderr);
        return 2;
    }
    // The desktop's scale (QT_SCALE_FACTOR, the screen's resolution) is
    // followed as it is, fractions included: controls and texts scale, and
    // the viewport draws the picture one pixel to one screen pixel.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    defaultMessageHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(defaultMessageHandler);
    PassOnHeldMessages();

    SetDesktopFileName();
    InstallQtChinese(application);  // without the translations Qt's texts stay English

    FrmMain window;
    window.show();
    OpenFromCommandLine(window, QApplication::arguments());
    return application.exec();
}
