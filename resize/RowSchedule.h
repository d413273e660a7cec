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
// Targets at least this large (well beyond the caches) are written with
// streaming stores.
std::int64_t StreamingTargetBytes();
namespace testing {
// Let tests split small targets into many bands and stream small targets;
// 0 restores the defaults.
void SetBytesPerThread(std::int64_t bytes);
void SetStreamingTargetBytes(std::int64_t bytes);
}  // namespace testing
}  // namespace ImageResize

struct RowBands {
    int threads = 1;
    int bands = 1;
};

// How to split a target of `rows` rows and `bytes` bytes. A split uses one
// thread or all of ThreadCount(), never a number in between: OpenMP pays
// dearly (far more than idle threads cost) each time the team size changes.
inline RowBands RowBandsFor(std::int32_t rows, std::int64_t bytes) {
    constexpr std::int64_t kBandsPerThread = 4;
    const std::int64_t byWork = bytes / ImageResize::BytesPerThread();
    RowBands split;
    if (byWork < 2 || rows < 2 || ImageResize::ThreadCount() < 2) return split;
    split.threads = ImageResize::ThreadCount();
    split.bands = int(std::min<std::int64_t>({rows, kBandsPerThread * split.threads, byWork}));
    return split;
}

// Calls work(thread, firstRow, endRow) for each band [firstRow, endRow) of
// [0, rows); `thread` (0 .. threads - 1) names the thread running the band,
// so that it can keep scratch memory of its own. `work` must not raise (an
// exception cannot leave the parallel loop): allocate before calling.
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
