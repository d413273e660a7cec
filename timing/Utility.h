// The millisecond clock.
//
// GetMilliseconds returns the current time as a millisecond time value: a
// signed 64-bit count of ten-thousandths of a millisecond (milliseconds with
// four fixed decimals). Only the difference of two readings means anything.
//
// The clock reads the high-resolution performance counter when the platform
// has one and the 32-bit tick count otherwise. The platform is asked for the
// counter frequency once per process, on the first call; whichever path that
// call chose is kept for the rest of the process. The clock never fails: a
// missing counter only lowers the resolution to whole milliseconds.
#pragma once

#include <cstdint>

// Ten-thousandths of a millisecond.
constexpr std::int64_t kMillisecondTimeUnitsPerMillisecond = 10000;

std::int64_t GetMilliseconds();

namespace Utility {

// Counter reading C at frequency F (counts per second, > 0) as a millisecond
// time value: the 64-bit product C x 1000 divided by F in double, then times
// 10000 in double and rounded to the nearest integer, ties to even. A count
// whose product would leave the 64-bit range (|C| > 9223372036854775) is
// multiplied in double instead; results beyond the 64-bit range saturate at
// INT64_MIN / INT64_MAX.
std::int64_t CounterToMillisecondTime(std::int64_t count, std::int64_t frequency);

// An elapsed millisecond time value in seconds: the count over 10000 gives
// milliseconds, which over 1000 give seconds, both divisions in double.
double MillisecondTimeToSeconds(std::int64_t elapsed);

// Where the clock takes its readings from: the platform's counter and tick
// count in production, a fake in tests.
struct ClockSource {
    bool (*QueryFrequency)(std::int64_t* frequency);  // false: there is no counter
    bool (*QueryCounter)(std::int64_t* count);        // its result is not examined
    std::uint32_t (*TickCount)();                     // milliseconds since start, mod 2^32
};

ClockSource PlatformClockSource();

namespace testing {
// Makes the clock read from `source` and forget the cached frequency, as at the
// start of a process. Not to be called while another thread reads the clock.
void UseClockSource(const ClockSource& source);
// Back to the platform's counter, with the cached frequency forgotten.
void UsePlatformClockSource();
// The cached frequency: 0 not asked yet, -1 no counter, otherwise counts per second.
std::int64_t CachedFrequency();
}  // namespace testing

}  // namespace Utility
