/*
 * Once the routing is installed, libtiff's warnings and errors both pass through one handler,
 * which formats them into a line and logs it as a Qt warning.
 */
#include "platform/picture/TiffMessages.h"

#include <tiffio.h>

#include <QtGlobal>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

void ToQt(const char* module, const char* format, va_list arguments) {
    PassTiffMessageToQt(FormatTiffMessage(module, format, arguments));
}

}  // namespace

std::string FormatTiffMessage(const char* module, const char* format, va_list arguments) {
    // Longer text is cut to 1023 characters.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module != nullptr && *module != '\0') return std::string(module) + ": " + text;
    return text;
}

// Passed as an argument, so a percent sign in the line is not read as a format.
void PassTiffMessageToQt(const std::string& line) { qWarning("%s", line.c_str()); }

void RouteTiffMessagesToQt() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(ToQt);
        TIFFSetErrorHandler(ToQt);
    });
}

}  // namespace platform
