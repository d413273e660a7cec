// Splitting the target rows of one resize across threads.
//
// The rows are cut into one contiguous band per thread, so each thread walks
// its rows top to bottom exactly as a single thread would. Small targets run on
// the calling thread alone: starting threads would cost more than it saves.
// The call returns when every band is done.
#pragma once

#include <algorithm>
#include <cstdint>

#include <omp.h>

namespace ImageResize {
int ThreadCount();
// Target bytes below which one more thread is not worth starting.
std::int64_t BytesPerThread();
namespace testing {
// Lets tests split small targets into many bands; 0 restores the default.
void SetBytesPerThread(std::int64_t bytes);
}  // namespace testing
}  // namespace ImageResize

// Threads worth using for a target of `rows` rows and `bytes` bytes.
inline int BandCountFor(std::int32_t rows, std::int64_t bytes) {
    const std::int64_t byWork = std::max<std::int64_t>(1, bytes / ImageResize::BytesPerThread());
    return int(std::min<std::int64_t>({ImageResize::ThreadCount(), rows, byWork}));
}

// Calls work(band, firstRow, endRow) for each band [firstRow, endRow) of
// [0, rows), in parallel when bands > 1. Bands are numbered 0 .. bands - 1.
template <class Work>
void ForEachRowBand(std::int32_t rows, int bands, Work&& work) {
    auto bandStart = [&](int band) { return std::int32_t(std::int64_t(rows) * band / bands); };
    if (bands <= 1) {
        work(0, 0, rows);
        return;
    }
#pragma omp parallel for num_threads(bands) schedule(static, 1)
    for (int band = 0; band < bands; ++band) work(band, bandStart(band), bandStart(band + 1));
}
