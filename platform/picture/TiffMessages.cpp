/*
 * Formats each libtiff message into a fixed buffer and passes it to qWarning, errors and warnings
 * alike, once the handlers are installed.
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
    // A longer message is cut to 1023 characters plus the terminator.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module != nullptr && *module != '\0') {
        qWarning("%s: %s", module, text);
    } else {
        qWarning("%s", text);
    }
}

}  // namespace

void RouteTiffMessagesToQt() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(ToQt);
        TIFFSetErrorHandler(ToQt);
    });
}

}  // namespace platform
