// Splitting the target rows of one resize across threads, and the knobs of
// that schedule.
//
// The rows are cut into bands by the program's one band scheduler
// (platform/parallel/RowBands.h). A resize gets one thread per
// BytesPerThread() of the bytes it writes and reads, so small ones run on
// the calling thread alone: waking threads would cost more than it saves.
#pragma once

#include <cstdint>

#include "platform/parallel/RowBands.h"

namespace ImageResize {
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

// How to split a target of `rows` rows for a resize that writes and reads
// `bytes` bytes.
inline platform::RowBands RowBandsFor(std::int32_t rows, std::int64_t bytes) {
    return platform::SplitRows(rows, double(bytes), double(ImageResize::BytesPerThread()));
}
