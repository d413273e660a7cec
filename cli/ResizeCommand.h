// The resize command: load each input, work out the target size as the window
// does, resample (timed with the millisecond clock, like the window's caption),
// and write the result.
//
// One file: its result line, or one error line and a non-zero status, with no
// output file left behind. Several files (--output-dir): up to --jobs at a
// time; each file's result line (or, on a terminal, a progress bar), every
// failure reported and the rest carried on, and a closing "N done, M failed".
#pragma once

#include <optional>
#include <ostream>

#include "cli/CommandLine.h"

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// `progressColumns`: the width of the terminal that `err` writes to, when it
// is one; a batch then draws its progress bar there instead of result lines.
int RunResize(const ResizeRequest& request, std::ostream& out, std::ostream& err,
              std::optional<int> progressColumns = std::nullopt);

}  // namespace cli
