// Summaries of repeated runs: min, median and max, and the line
// "time: min A s, median B s, max C s over N runs".
#pragma once

#include <string>
#include <vector>

namespace cli {

struct RunTimeSummary {
    double min = 0.0;
    double median = 0.0;  // of an even count: the mean of the two middle values
    double max = 0.0;
};

// All zero for no runs.
RunTimeSummary SummarizeRunTimes(std::vector<double> seconds);

// Seconds with six decimals. Empty input gives an empty string.
std::string FormatRunTimes(std::vector<double> seconds);

}  // namespace cli
