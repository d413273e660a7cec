// Running out of memory during a stretch: whichever allocation fails, the
// failure reaches the caller as std::bad_alloc, also when it happens inside
// the threads that draw the rows (an exception leaving a parallel region
// would end the program).
//
// This test binary's operator new can be told to fail the n-th allocation
// from now; until then, and afterwards, it is plain malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "platform/gdi/Stretch.h"
#include "platform/parallel/Parallel.h"
#include "support/StretchReference.h"

namespace {
// -1: no failure planned; n >= 0: allocations still to succeed before one fails.
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<long> allocationsMade{0};
}  // namespace

void* operator new(std::size_t size) {
    long left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    ++allocationsMade;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using platform::StretchRect;
using stretch_test::Picture;

struct AllocationCase {
    const char* name;
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
    bool sameBitmap;  // stretch a sourceWidth x sourceHeight corner of the target over all of it
};

class StretchAllocation : public ::testing::TestWithParam<AllocationCase> {
protected:
    void SetUp() override { platform::SetThreadLimit(1); }  // the same allocations on every run
    void TearDown() override {
        allocationsBeforeFailure = -1;
        platform::SetThreadLimit(0);
    }
};

TEST_P(StretchAllocation, EveryFailedAllocationReachesTheCaller) {
    const AllocationCase& c = GetParam();
    std::mt19937 random(7);
    const Picture source = stretch_test::RandomPicture(c.sourceWidth, c.sourceHeight, random);
    Picture target(c.targetWidth, c.targetHeight, 0x5A);
    Picture copy = source;
    const StretchRect dest{0, 0, c.targetWidth, c.targetHeight};
    const StretchRect src{0, 0, c.sourceWidth, c.sourceHeight};
    auto stretch = [&] {
        platform::Surface from = c.sameBitmap ? target.surface() : copy.surface();
        platform::StretchPixels(target.surface(), dest, from, src, true);
    };

    const long before = allocationsMade;
    stretch();
    const long allocations = allocationsMade - before;
    ASSERT_GT(allocations, 0) << c.name;

    for (long n = 0; n < allocations; ++n) {
        allocationsBeforeFailure = n;
        EXPECT_THROW(stretch(), std::bad_alloc) << c.name << ": allocation " << n << " of " << allocations;
        allocationsBeforeFailure = -1;
    }
    // Nothing is left in a broken state: the next stretch works.
    Picture expected(c.targetWidth, c.targetHeight, 0x5A);
    if (!c.sameBitmap) {
        stretch_test::FixedPointHalftone(expected, dest, source, src);
        stretch();
        EXPECT_EQ(target.bytes, expected.bytes) << c.name;
    }
}

// One case per schedule: columns first (growing vertically), rows first
// (shrinking vertically), the power-of-two box reduction, and a bitmap drawn
// onto itself (read from a snapshot).
INSTANTIATE_TEST_SUITE_P(Schedules, StretchAllocation,
                         ::testing::Values(AllocationCase{"columns first", 40, 10, 97, 53, false},
                                           AllocationCase{"rows first", 97, 80, 40, 13, false},
                                           AllocationCase{"box", 64, 64, 32, 16, false},
                                           AllocationCase{"onto itself", 20, 15, 40, 30, true}),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) ch = ch == ' ' ? '_' : ch;
                             return name;
                         });

}  // namespace
