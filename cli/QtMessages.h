// Qt's own messages (its decoders' warnings about damaged files, for
// instance) are not the tool's output: they are dropped, or with --verbose
// written as one line each on stderr, prefixed "imgscale-cli: qt: ". They
// never change a result or the exit status.
#pragma once

namespace cli {

// Installs the handler for all of Qt's messages; call before any Qt work.
void RouteQtMessages(bool verbose);

}  // namespace cli
