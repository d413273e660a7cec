// The high-resolution performance counter and the boot-time tick count.
//
// The counter runs on the monotonic clock at a fixed 10,000,000 counts per
// second (one count per 100 ns); its origin is the clock's own, so only the
// difference of two readings means anything. The tick count is the number of
// milliseconds since the system started, cut to 32 bits so that it wraps after
// about 49.7 days.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::int64_t kPerformanceCounterFrequency = 10'000'000;

// Stores the counter frequency in counts per second; true when there is a counter.
bool QueryPerformanceFrequency(std::int64_t* frequency);

// Stores the counter's current value; true on success.
bool QueryPerformanceCounter(std::int64_t* count);

// Milliseconds since the system started, modulo 2^32.
std::uint32_t GetTickCount();

}  // namespace platform
