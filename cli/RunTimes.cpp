#include "cli/RunTimes.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string FormatRunTimes(std::vector<double> seconds) {
    if (seconds.empty()) return {};
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2.0;
    char line[160];
    std::snprintf(line, sizeof line, "time: min %.6f s, median %.6f s, max %.6f s over %zu runs", seconds.front(),
                  median, seconds.back(), n);
    return line;
}

}  // namespace cli
