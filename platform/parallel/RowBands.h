// Splitting rows into bands for the parallel loops, from a measure of work.
//
// Every row-wise loop of the program (the resize drivers, the smooth filters,
// the halftone stretch) splits its rows here, under one rule: one thread per
// `workPerThread` units of work (the caller's measure: bytes, multiply-adds),
// at most ThreadLimit(), and kBandsPerThread bands per thread of at least
// kMinRowsPerBand rows each. A thread that the system delays then holds up
// one band, not a thread's share. Each band is walked top to bottom exactly
// as a single thread would walk it, so the bytes never depend on the split.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/parallel/Parallel.h"

namespace platform {

// Several bands per thread, taken as threads come free.
constexpr int kBandsPerThread = 4;
// A band starts afresh (its own scratch rows, its own ring of filtered rows),
// so a band of fewer rows costs more to start than it shares out.
constexpr int kMinRowsPerBand = 4;

struct RowBands {
    int threads = 1;
    int bands = 1;
};

// How to split `rows` rows that take `work` units: one thread per
// `workPerThread` units, at most ThreadLimit() and at most one per
// kMinRowsPerBand rows; kBandsPerThread bands per thread when the rows allow.
inline RowBands SplitRows(std::int64_t rows, double work, double workPerThread) {
    const double byWork = work / workPerThread;
    const std::int64_t byRows = rows / kMinRowsPerBand;
    RowBands split;
    split.threads = int(std::clamp<std::int64_t>(
        std::min({std::int64_t(std::min(byWork, double(kMaxThreadLimit))), byRows, std::int64_t(ThreadLimit())}), 1,
        kMaxThreadLimit));
    if (split.threads > 1) split.bands = int(std::min<std::int64_t>(byRows, kBandsPerThread * split.threads));
    return split;
}

// Calls work(slot, firstRow, endRow) for each band [firstRow, endRow) of
// [0, rows); `slot` (0 .. split.threads - 1) names the thread running the
// band among those of this call, so that it can keep scratch memory of its
// own (PerSlot). An exception raised by `work` reaches the caller.
template <class Work>
void ForEachRowBand(std::int32_t rows, RowBands split, Work&& work) {
    auto bandStart = [&](int band) { return std::int32_t(std::int64_t(rows) * band / split.bands); };
    ForEachBand(split.bands, split.threads,
                [&](int slot, int band) { work(slot, bandStart(band), bandStart(band + 1)); });
}

}  // namespace platform
