// The compare command: the three methods on one picture to one target size,
// each timed over --repeat runs, and every pair of results measured against
// each other (largest and mean absolute difference, PSNR). One table on
// `out`, or the same as JSON; with --output-dir also the three results and
// their difference picture.
//
// With --round-trip the methods start from the source reduced by the factor
// (lanczos3, each side ReducedSide) and enlarge it back to the source's size;
// each result is measured against the source too (PSNR over the colour
// bytes as for the pairs, SSIM on luma: measure/Similarity.h) and the methods
// are listed best first. --output-dir then writes each round-trip result and
// the reduced picture.
#pragma once

#include <ostream>

#include "cli/CommandLine.h"

namespace cli {

int RunCompare(const CompareRequest& request, std::ostream& out, std::ostream& err);

}  // namespace cli
