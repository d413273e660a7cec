// The resize command: load the input, work out the target size as the window
// does, resample (timed with the millisecond clock, like the window's caption),
// and write the result.
//
// Every failure ends the command with one line on `err` and a non-zero status,
// and leaves no output file behind.
#pragma once

#include <ostream>

#include "cli/CommandLine.h"

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunResize(const ResizeRequest& request, std::ostream& out, std::ostream& err);

}  // namespace cli
