// The knobs of the resize schedule.
#include "resize/RowSchedule.h"

#include <atomic>

namespace ImageResize {
namespace {
// Waking a thread costs tens of microseconds on a quiet machine and more on
// a busy one, where it may not get a core at once: a thread pays for itself
// from about 256 KiB of bytes written and read (some 50 to 100 microseconds
// of work), measured on the 15-core development machine under load.
constexpr std::int64_t kDefaultBytesPerThread = std::int64_t(1) << 18;
std::atomic<std::int64_t> bytesPerThread{kDefaultBytesPerThread};
constexpr std::int64_t kDefaultStreamingBytes = std::int64_t(48) << 20;
std::atomic<std::int64_t> streamingBytes{kDefaultStreamingBytes};
}  // namespace

std::int64_t BytesPerThread() { return bytesPerThread; }
std::int64_t StreamingTargetBytes() { return streamingBytes; }

void testing::SetStreamingTargetBytes(std::int64_t bytes) {
    streamingBytes = bytes > 0 ? bytes : kDefaultStreamingBytes;
}

void testing::SetBytesPerThread(std::int64_t bytes) { bytesPerThread = bytes > 0 ? bytes : kDefaultBytesPerThread; }
}  // namespace ImageResize
