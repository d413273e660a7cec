#include "timing/Utility.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/perf_counter.h"

namespace Utility {

namespace {

constexpr std::int64_t kFrequencyNotAsked = 0;
constexpr std::int64_t kNoCounter = -1;

// Constant-initialised, so a reading taken during static start-up sees it too.
ClockSource g_source{&platform::QueryPerformanceFrequency, &platform::QueryPerformanceCounter,
                     &platform::GetTickCount};
std::atomic<std::int64_t> g_cachedFrequency{kFrequencyNotAsked};
std::mutex g_frequencyQuery;

unsigned BitLength(unsigned __int128 value) {
    unsigned bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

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

double RoundedQuotient(__int128 numerator, std::int64_t denominator) {
    if (numerator == 0) return 0.0;
    const bool negative = numerator < 0;
    const auto n = negative ? (unsigned __int128)(-(numerator + 1)) + 1 : (unsigned __int128)numerator;
    const auto d = (unsigned __int128)denominator;

    // Scale by 2^shift so that the integer quotient q has exactly 55 bits: 53 for
    // the double's significand, one guard bit, one round bit; the remainder is the
    // sticky bit. The quotient n / d lies in [2^(ln-ld-1), 2^(ln-ld+1)), so the
    // first guess is at most one bit off. With n < 2^127 and d < 2^63 every
    // shifted operand stays below 2^128.
    int shift = 55 - int(BitLength(n)) + int(BitLength(d));
    unsigned __int128 q = 0;
    unsigned __int128 remainder = 0;
    for (;;) {
        const unsigned __int128 scaledN = shift > 0 ? n << shift : n;
        const unsigned __int128 scaledD = shift < 0 ? d << -shift : d;
        q = scaledN / scaledD;
        remainder = scaledN % scaledD;
        if (q >> 55) {
            --shift;  // 56 bits: one too many
        } else if (!(q >> 54)) {
            ++shift;  // 54 bits: one too few
        } else {
            break;
        }
    }
    auto significand = std::uint64_t(q >> 2);
    const unsigned roundBits = unsigned(q & 3);
    const bool sticky = remainder != 0;
    // Nearest, ties to even: above half rounds up, exactly half goes to the even significand.
    if (roundBits == 3 || (roundBits == 2 && (sticky || (significand & 1)))) ++significand;
    const double magnitude = std::ldexp(double(significand), 2 - shift);
    return negative ? -magnitude : magnitude;
}

std::int64_t CounterToMillisecondTime(std::int64_t count, std::int64_t frequency) {
    // C x 1000 is formed in 128 bits, so readings beyond 9223372036854775 counts
    // (where a 64-bit product would overflow) stay exact; below 2^53 / 1000 the
    // result equals the plain double division of the 64-bit product.
    const __int128 product = __int128(count) * 1000;
    const double milliseconds = RoundedQuotient(product, frequency);
    // nearbyint rounds in the default to-nearest-even mode.
    const double units = std::nearbyint(milliseconds * double(kMillisecondTimeUnitsPerMillisecond));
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
