// The summary line of repeated runs: "time: min A s, median B s, max C s over N runs".
#pragma once

#include <string>
#include <vector>

namespace cli {

// Seconds with six decimals. The median of an even count is the mean of the
// two middle values. Empty input gives an empty string.
std::string FormatRunTimes(std::vector<double> seconds);

}  // namespace cli
