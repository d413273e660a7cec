/*
 * Reduces a list of run times to three figures and prints them with the number of runs.
 */
#include "cli/RunTimes.h"

#include <algorithm>
#include <cstdio>

namespace cli {

// Taken by value, so sorting leaves the caller's list in run order.
RunTimeSummary SummarizeRunTimes(std::vector<double> seconds) {
    if (seconds.empty()) return {};
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    // For 1, 2, 4 and 9 s this is (2 + 4) / 2 = 3.
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2.0;
    return {seconds.front(), median, seconds.back()};
}

std::string FormatRunTimes(std::vector<double> seconds) {
    if (seconds.empty()) return {};
    const RunTimeSummary summary = SummarizeRunTimes(seconds);
    char line[160];
    std::snprintf(line, sizeof line, "time: min %.6f s, median %.6f s, max %.6f s over %zu runs", summary.min,
                  summary.median, summary.max, seconds.size());
    return line;
}

}  // namespace cli
