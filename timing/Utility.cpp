#include "timing/Utility.h"

#include <atomic>
#include <limits>
#include <mutex>

#include "numbers/RoundHalfEven.h"
#include "platform/clock/PerformanceCounter.h"

namespace Utility {

namespace {

constexpr std::int64_t kFrequencyNotAsked = 0;
constexpr std::int64_t kNoCounter = -1;

// Constant-initialised, so a reading taken during static start-up sees it too.
ClockSource g_source{&platform::QueryPerformanceFrequency, &platform::QueryPerformanceCounter, &platform::GetTickCount};
std::atomic<std::int64_t> g_cachedFrequency{kFrequencyNotAsked};
std::mutex g_frequencyQuery;

// Asks the source for the frequency on the first call only. A query that
// succeeds but reports a frequency of 0 or less is treated as a missing counter:
// dividing by it would give no time at all, and a cached 0 would ask again.
std::int64_t CachedOrQueriedFrequency() {
    std::int64_t frequency = g_cachedFrequency.load(std::memory_order_acquire);
    if (frequency != kFrequencyNotAsked) return frequency;
    std::lock_guard lock(g_frequencyQuery);
    frequency = g_cachedFrequency.load(std::memory_order_relaxed);
    if (frequency != kFrequencyNotAsked) return frequency;
    std::int64_t reported = 0;
    frequency = (g_source.QueryFrequency(&reported) && reported > 0) ? reported : kNoCounter;
    g_cachedFrequency.store(frequency, std::memory_order_release);
    return frequency;
}

}  // namespace

std::int64_t CounterToMillisecondTime(std::int64_t count, std::int64_t frequency) {
    // C x 1000 is an exact 64-bit product up to 9223372036854775 counts (about
    // 29 years at 10 MHz); past that it is formed in double rather than wrap.
    constexpr std::int64_t kLargestExactCount = std::numeric_limits<std::int64_t>::max() / 1000;
    const bool exact = count >= -kLargestExactCount && count <= kLargestExactCount;
    const double product = exact ? double(count * 1000) : double(count) * 1000.0;
    const double milliseconds = product / double(frequency);
    const double units = RoundHalfEven(milliseconds * double(kMillisecondTimeUnitsPerMillisecond));
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (units >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (units < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(units);
}

double MillisecondTimeToSeconds(std::int64_t elapsed) {
    const double milliseconds = double(elapsed) / double(kMillisecondTimeUnitsPerMillisecond);
    return milliseconds / 1000.0;
}

ClockSource PlatformClockSource() {
    return ClockSource{&platform::QueryPerformanceFrequency, &platform::QueryPerformanceCounter,
                       &platform::GetTickCount};
}

namespace testing {
void UseClockSource(const ClockSource& source) {
    std::lock_guard lock(g_frequencyQuery);
    g_source = source;
    g_cachedFrequency.store(kFrequencyNotAsked);
}

void UsePlatformClockSource() { UseClockSource(PlatformClockSource()); }

std::int64_t CachedFrequency() { return g_cachedFrequency.load(); }
}  // namespace testing

}  // namespace Utility

std::int64_t GetMilliseconds() {
    using namespace Utility;
    const std::int64_t frequency = CachedOrQueriedFrequency();
    if (frequency == kNoCounter) {
        // The tick count is taken as a signed 32-bit number of whole milliseconds.
        const auto ticks = std::int32_t(g_source.TickCount());
        return std::int64_t(ticks) * kMillisecondTimeUnitsPerMillisecond;
    }
    std::int64_t count = 0;
    g_source.QueryCounter(&count);
    return CounterToMillisecondTime(count, frequency);
}
