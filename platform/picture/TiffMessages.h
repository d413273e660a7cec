// libtiff, which Qt's TIFF reader uses, writes its warnings and errors about
// damaged files straight to standard error. Routed here, they reach Qt's
// message handler like the other decoders' messages (imgscale-cli shows them
// with --verbose only).
#pragma once

namespace platform {

// Installs the routing once; safe to call from any thread, any number of times.
void RouteTiffMessagesToQt();

}  // namespace platform
