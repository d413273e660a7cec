// The compare command: the three methods on one picture to one target size,
// each timed over --repeat runs, and every pair of results measured against
// each other (largest and mean absolute difference, PSNR). One table on
// `out`, or the same as JSON; with --output-dir also the three results and
// their difference picture.
#pragma once

#include <ostream>

#include "cli/CommandLine.h"

namespace cli {

int RunCompare(const CompareRequest& request, std::ostream& out, std::ostream& err);

}  // namespace cli
