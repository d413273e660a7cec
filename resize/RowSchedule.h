// Splitting the target rows of one resize across threads.
//
// The rows are cut into contiguous bands, several per thread, handed out to
// the threads as they become free: a thread that the system delays (other
// programs share the cores) holds up only a small band. Each band is walked
// top to bottom exactly as a single thread would walk it. Small targets run
// on the calling thread alone: starting threads would cost more than it
// saves. The call returns when every band is done.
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

struct RowBands {
    int threads = 1;
    int bands = 1;
};

// How to split a target of `rows` rows and `bytes` bytes.
inline RowBands RowBandsFor(std::int32_t rows, std::int64_t bytes) {
    constexpr int kBandsPerThread = 4;
    const std::int64_t byWork = std::max<std::int64_t>(1, bytes / ImageResize::BytesPerThread());
    RowBands split;
    split.threads = int(std::min<std::int64_t>({ImageResize::ThreadCount(), rows, byWork}));
    split.bands = split.threads == 1 ? 1 : int(std::min<std::int64_t>(rows, std::int64_t(kBandsPerThread) * split.threads));
    return split;
}

// Calls work(thread, firstRow, endRow) for each band [firstRow, endRow) of
// [0, rows); `thread` (0 .. threads - 1) names the thread running the band,
// so that it can keep scratch memory of its own.
template <class Work>
void ForEachRowBand(std::int32_t rows, RowBands split, Work&& work) {
    auto bandStart = [&](int band) { return std::int32_t(std::int64_t(rows) * band / split.bands); };
    if (split.threads <= 1) {
        for (int band = 0; band < split.bands; ++band) work(0, bandStart(band), bandStart(band + 1));
        return;
    }
#pragma omp parallel for num_threads(split.threads) schedule(dynamic, 1)
    for (int band = 0; band < split.bands; ++band) work(omp_get_thread_num(), bandStart(band), bandStart(band + 1));
}
