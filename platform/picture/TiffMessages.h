// libtiff, which Qt's TIFF reader uses, writes its warnings and errors about
// damaged files straight to standard error. Routed here, they reach Qt's
// message handler like the other decoders' messages (imgscale-cli shows them
// with --verbose only).
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// Installs the routing once; safe to call from any thread, any number of times.
void RouteTiffMessagesToQt();

// One libtiff message as a line ("module: text"), and that line passed to Qt's
// message handler as the routed ones are.
std::string FormatTiffMessage(const char* module, const char* format, va_list arguments);
void PassTiffMessageToQt(const std::string& line);

}  // namespace platform
