#include "platform/clock/PerformanceCounter.h"

#include <ctime>

namespace platform {

namespace {
// Nanoseconds on the given clock, or -1 when the clock cannot be read.
std::int64_t ClockNanoseconds(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

bool QueryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) return false;
    *frequency = kPerformanceCounterFrequency;
    return true;
}

bool QueryPerformanceCounter(std::int64_t* count) {
    if (count == nullptr) return false;
    const std::int64_t nanoseconds = ClockNanoseconds(CLOCK_MONOTONIC);
    if (nanoseconds < 0) return false;
    *count = nanoseconds / (1'000'000'000 / kPerformanceCounterFrequency);
    return true;
}

std::uint32_t GetTickCount() {
    // CLOCK_BOOTTIME keeps counting during suspend, like a tick count since start;
    // the monotonic clock serves where it is missing.
    std::int64_t nanoseconds = ClockNanoseconds(CLOCK_BOOTTIME);
    if (nanoseconds < 0) nanoseconds = ClockNanoseconds(CLOCK_MONOTONIC);
    if (nanoseconds < 0) return 0;
    return std::uint32_t(std::uint64_t(nanoseconds / 1'000'000));
}

}  // namespace platform
