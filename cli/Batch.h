// Running one piece of work per file, several at a time, and reporting it.
//
// Without a terminal, each finished file prints its result on `out` (or its
// error on `err`) as it finishes. With one, a progress bar on `err` is
// redrawn as files start and finish and every quarter second; an error is
// printed above it. The last line, on `out`, sums up: "12 done, 1 failed",
// and when some were written at their own size (--no-enlarge) also how many:
// "12 done, 1 failed, 3 kept at their size".
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

struct FileOutcome {
    bool done = false;
    bool keptSize = false;  // written at its own size, not resampled (--no-enlarge)
    std::string report;     // for `out`: the result lines, each ending in '\n'
    std::string error;      // for `err`: one line ending in '\n' (or a note on a file done)
};

struct BatchOptions {
    int jobs = 1;
    bool quiet = false;                  // errors only: no results, bar or summary
    std::optional<int> progressColumns;  // `err` is a terminal this wide
};

// Runs `work(i)` for every i below `names.size()` (names[i] is shown on the
// progress bar while it runs), at most `jobs` at once. Returns how many failed.
int RunBatch(const std::vector<std::string>& names, const std::function<FileOutcome(std::size_t)>& work,
             const BatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace cli
