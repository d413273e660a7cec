#include "cli/QtMessages.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/picture/PictureProbe.h"

namespace cli {
namespace {

std::atomic<bool> showQtMessages{false};

void HandleQtMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (!showQtMessages.load()) return;
    // The decode that follows a probe says the same again.
    if (platform::ProbingOnThisThread()) return;
    std::string line = message.toStdString();
    // Decoders log under a category of their own ("qt.gui.imageio.jpeg").
    if (context.category != nullptr && std::string(context.category) != "default") {
        line = std::string(context.category) + ": " + line;
    }
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "imgscale-cli: qt: %s\n", line.c_str());
}

}  // namespace

void RouteQtMessages(bool verbose) {
    showQtMessages.store(verbose);
    qInstallMessageHandler(HandleQtMessage);
}

}  // namespace cli
