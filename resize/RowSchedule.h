// Splitting the target rows of one resize across threads.
//
// The rows are cut into contiguous bands, several per thread, taken by the
// threads as they come free (see platform/parallel.h): a thread that the
// system delays holds up at most the band it took. Each band is walked top to
// bottom exactly as a single thread would walk it. A resize gets one thread
// per BytesPerThread() of the bytes it writes and reads, so small ones run on
// the calling thread alone: waking threads would cost more than it saves.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/parallel/Parallel.h"

namespace ImageResize {
int ThreadCount();
// Bytes written and read below which one more thread is not worth waking.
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

// How to split a target of `rows` rows for a resize that writes and reads
// `bytes` bytes: one thread per BytesPerThread() bytes, at most
// ThreadCount() and never more than there are rows, with a few bands per
// thread.
inline RowBands RowBandsFor(std::int32_t rows, std::int64_t bytes) {
    constexpr std::int64_t kBandsPerThread = 4;
    const std::int64_t byWork = bytes / ImageResize::BytesPerThread();
    RowBands split;
    split.threads = int(std::clamp<std::int64_t>(std::min<std::int64_t>({byWork, rows, ImageResize::ThreadCount()}), 1,
                                                 platform::kMaxThreadLimit));
    if (split.threads > 1) split.bands = int(std::min<std::int64_t>(rows, kBandsPerThread * split.threads));
    return split;
}

// Calls work(slot, firstRow, endRow) for each band [firstRow, endRow) of
// [0, rows); `slot` (0 .. split.threads - 1) names the thread running the
// band among those of this call, so that it can keep scratch memory of its
// own (platform::PerSlot). An exception raised by `work` reaches the caller.
template <class Work>
void ForEachRowBand(std::int32_t rows, RowBands split, Work&& work) {
    auto bandStart = [&](int band) { return std::int32_t(std::int64_t(rows) * band / split.bands); };
    platform::ForEachBand(split.bands, split.threads,
                          [&](int slot, int band) { work(slot, bandStart(band), bandStart(band + 1)); });
}
