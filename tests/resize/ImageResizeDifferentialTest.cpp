// The fast nearest, bilinear, bicubic and Lanczos3 paths against the plain
// references, byte for byte (padding included), over many sizes, on every
// SIMD target compiled in and with one and many threads. Sources and targets sit in guarded memory so
// that a read or write outside them crashes the test.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resize/BilinearResize.h"
#include "resize/ImageResize.h"
#include "resize/NearestResize.h"
#include "resize/RowSchedule.h"
#include "resize/ScaleMath.h"
#include "resize/SmoothResize.h"
#include "support/GuardedBuffer.h"
#include "support/ReferenceResize.h"
#include "support/SmoothReference.h"

namespace {

// Runs each resize method twice on the same random source, once through the plain reference and
// once through the fast code, and compares the complete target buffers. Picture holds an image
// with a freely chosen stride, MarkedTarget supplies the bytes a target starts from, and
// RunReference and RunProduction pick the function for a Method. UseSchedule and Highway's target
// override change global state, so each test puts the defaults back when it is done. All random
// data comes from fixed seeds, and the order of the draws decides what each case contains.
struct SizeCase {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

// Sides of one pixel, factors 8 and 1/8, equal sizes, widths around the
// vector lengths and the 4-pixel blocks, and random sizes.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases = {
        {1, 1, 1, 1},   {1, 1, 7, 5},   {1, 9, 13, 3},    {9, 1, 3, 13},    {1, 17, 1, 40},
        {17, 1, 40, 1}, {2, 2, 3, 3},   {4, 4, 2, 2},     {5, 3, 40, 24},   {40, 24, 5, 3},
        {64, 48, 8, 6}, {8, 6, 64, 48}, {13, 7, 104, 56}, {104, 56, 13, 7}, {33, 33, 33, 33},
        {31, 2, 29, 2}, {2, 31, 2, 29}, {3, 3, 1, 1},     {300, 5, 7, 40},  {7, 40, 300, 5},
    };
    // These two loops use each width from 1 to 70 once as a source and once as a target, so the
    // leftover pixels after whole vectors or blocks take many different counts.
    for (std::int32_t width = 1; width <= 70; ++width) cases.push_back({width, 3, 2 * width + 1, 4});
    for (std::int32_t width = 1; width <= 70; ++width) cases.push_back({11, 2, width, 3});
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int32_t> side(1, 160);
    for (int i = 0; i < 120; ++i) cases.push_back({side(random), side(random), side(random), side(random)});
    return cases;
}

// A picture in guarded memory with `extra` bytes of row padding, filled with
// random bytes; row padding of targets holds a different marker in every row.
struct Picture {
    // Members are initialised in the order of their declaration, and the memory's size is computed
    // from the stride, so memory must stay declared after stride. A width of 5 with 3 extra bytes
    // gives a stride of 18.
    Picture(std::int32_t w, std::int32_t h, std::int32_t extra)
        : width(w), height(h), stride(3 * w + extra), memory(std::size_t(stride) * std::size_t(h)) {}
    std::int32_t width, height, stride;
    GuardedBuffer memory;

    // This is const but still leads to writable pixels: RunProduction takes its target as a const
    // Picture and the resizers write through this view.
    PixelView View() const { return PixelView{memory.data()}; }
    reference::Buffer Reading() const { return {memory.data(), width, height, stride}; }
    reference::MutableBuffer Writing() { return {memory.data(), width, height, stride}; }
    std::vector<std::uint8_t> Bytes() const { return {memory.data(), memory.data() + memory.size()}; }
    // The length comes from the argument and is not compared with the buffer, so callers pass
    // exactly memory.size() bytes.
    void Assign(const std::vector<std::uint8_t>& bytes) { std::memcpy(memory.data(), bytes.data(), bytes.size()); }
};

// Each byte uses up one draw and keeps its low eight bits, so the count also decides where the
// shared generator stands for the next case.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::mt19937& random) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// Pixels start as 0xCD and padding bytes lie between 0x40 and 0xA0, so the two cannot be confused.
// With width 5 and stride 18, byte 15 is 64 + 15 = 79 in row 0 and 64 + 22 = 86 in row 1. Padding
// copied from a neighbouring row therefore shows up as a difference.
std::vector<std::uint8_t> MarkedTarget(const Picture& target) {
    std::vector<std::uint8_t> bytes(target.memory.size(), 0xCD);
    for (std::int32_t y = 0; y < target.height; ++y) {
        for (std::int32_t i = 3 * target.width; i < target.stride; ++i) {
            bytes[std::size_t(y) * std::size_t(target.stride) + std::size_t(i)] = std::uint8_t(0x40 + (y * 7 + i) % 97);
        }
    }
    return bytes;
}

enum class Method { kNearest, kBilinear, kBicubic, kLanczos3 };

// The result becomes part of the generated test names, so it has to be unique for each method and
// may hold only letters, digits and underscores.
const char* NameOf(Method method) {
    switch (method) {
        case Method::kNearest: return "nearest";
        case Method::kBilinear: return "bilinear";
        case Method::kBicubic: return "bicubic";
        case Method::kLanczos3: return "lanczos3";
    }
    return "";
}

// Calls the resizers directly instead of going through ResizeImage, because only then can the
// tests choose strides that a CImage would not have. The geometry lists the source's width, height
// and stride first, then the target's.
void RunProduction(Method method, const Picture& source, const Picture& target) {
    const ResizeGeometry geometry{source.width, source.height, source.stride,
                                  target.width, target.height, target.stride};
    switch (method) {
        case Method::kNearest: NearestResize(source.View(), target.View(), geometry); break;
        case Method::kBilinear: BilinearResize(source.View(), target.View(), geometry); break;
        case Method::kBicubic: SmoothResize(source.View(), target.View(), geometry, SmoothFilter::Bicubic); break;
        case Method::kLanczos3: SmoothResize(source.View(), target.View(), geometry, SmoothFilter::Lanczos3); break;
    }
}

void RunReference(Method method, const Picture& source, Picture& target) {
    switch (method) {
        case Method::kNearest: reference::Nearest(source.Reading(), target.Writing()); break;
        case Method::kBilinear: reference::Bilinear(source.Reading(), target.Writing()); break;
        case Method::kBicubic: reference::Smooth(source.Reading(), target.Writing(), SmoothFilter::Bicubic); break;
        case Method::kLanczos3: reference::Smooth(source.Reading(), target.Writing(), SmoothFilter::Lanczos3); break;
    }
}

// One setting of the three global values that decide how a resize is divided and stored. Entries
// with all three at zero stand for the defaults that tests restore.
struct Schedule {
    const char* name;
    int threads;
    std::int64_t bytesPerThread;  // small values cut even tiny targets into bands
    std::int64_t streamingBytes;  // 1: write through streaming stores whatever the size
};
// The single-threaded entries leave the work in one piece, and the others divide it. Seven threads
// are more than some targets have rows, such as the 29 by 2 one, so cases with fewer rows than
// threads are covered as well.
const Schedule kSchedules[] = {{"one_thread", 1, 0, 0},
                               {"one_thread_streaming", 1, 0, 1},
                               {"two_threads", 2, 1, 0},
                               {"seven_threads_streaming", 7, 1, 1},
                               {"seven_threads", 7, 64, 0}};

// The values stay in force until the next call, also across tests, which is why users of this
// function finish with the default schedule.
void UseSchedule(const Schedule& schedule) {
    ImageResize::SetThreadCount(schedule.threads);
    ImageResize::testing::SetBytesPerThread(schedule.bytesPerThread);
    ImageResize::testing::SetStreamingTargetBytes(schedule.streamingBytes);
}

// Restoring in TearDown matters because the tests use ASSERT_EQ, which leaves the body at the
// first mismatch; a reset at the end of the body would then be skipped. Passing 0 to Highway
// removes the override.
class Differential : public ::testing::TestWithParam<Method> {
protected:
    void TearDown() override {
        hwy::SetSupportedTargetsForTest(0);
        UseSchedule({"default", 0, 0, 0});
    }
};

TEST_P(Differential, EveryTargetAndScheduleMatchesTheReferenceByteForByte) {
    const Method method = GetParam();
    std::mt19937 random(7);
    // The list is taken once, before a target is forced, because forcing one also narrows what
    // Highway reports as supported.
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (const SizeCase& size : SizeCases()) {
        // Odd and even paddings, including none at all (the last row then ends
        // right at the guard page).
        Picture source(size.sourceWidth, size.sourceHeight, std::int32_t(random() % 6));
        Picture target(size.targetWidth, size.targetHeight, std::int32_t(random() % 6));
        source.Assign(RandomBytes(source.memory.size(), random));
        const std::vector<std::uint8_t> marked = MarkedTarget(target);

        // The reference starts from the same marked bytes as the fast code, since some methods
        // leave padding as they find it and the comparison includes padding.
        target.Assign(marked);
        RunReference(method, source, target);
        // A copy is needed because the fast code then writes into the same Picture.
        const std::vector<std::uint8_t> expected = target.Bytes();

        for (std::int64_t simdTarget : targets) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            for (const Schedule& schedule : kSchedules) {
                UseSchedule(schedule);
                // Without this, a correct result left by the previous schedule could hide rows
                // that the current one never writes.
                target.Assign(marked);
                RunProduction(method, source, target);
                ASSERT_EQ(target.Bytes(), expected)
                    << size.sourceWidth << "x" << size.sourceHeight << " (stride " << source.stride << ") -> "
                    << size.targetWidth << "x" << size.targetHeight << " (stride " << target.stride << ") on "
                    << hwy::TargetName(simdTarget) << ", " << schedule.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Differential,
                         ::testing::Values(Method::kNearest, Method::kBilinear, Method::kBicubic, Method::kLanczos3),
                         [](const auto& info) { return NameOf(info.param); });

// The padding rule spelt out: computed rows keep their padding, repeated rows
// take their predecessor's, whatever the band boundaries.
TEST(NearestPadding, ComputedRowsKeepTheirPaddingAndCopiesRepeatTheirPredecessors) {
    Picture source(3, 4, 1);
    // The stride is 3 * 5 + 3 = 18, so bytes 15 to 17 of each row are padding.
    Picture target(5, 13, 3);  // rows map to source rows 0,0,0,0,1,1,1,2,2,2,3,3,3
    std::mt19937 random(3);
    source.Assign(RandomBytes(source.memory.size(), random));
    const std::vector<std::uint8_t> marked = MarkedTarget(target);
    for (const Schedule& schedule : kSchedules) {
        SCOPED_TRACE(schedule.name);
        UseSchedule(schedule);
        target.Assign(marked);
        RunProduction(Method::kNearest, source, target);
        std::int32_t runStart = 0;
        for (std::int32_t y = 0; y < target.height; ++y) {
            // A new run begins where the source row y * 4 / 13 changes. Row 3 gives 12 / 13 = 0
            // and row 4 gives 16 / 13 = 1, so runStart becomes 4. Rows 5 and 6 are then expected
            // to carry the padding marker of row 4, with byte 15 equal to 64 + (28 + 15) = 107.
            if (y > 0 && (y * 4) / 13 != ((y - 1) * 4) / 13) runStart = y;
            for (std::int32_t i = 15; i < 18; ++i) {
                EXPECT_EQ(target.memory.data()[y * 18 + i], marked[std::size_t(runStart * 18 + i)])
                    << "row " << y << " byte " << i;
            }
        }
    }
    UseSchedule({"default", 0, 0, 0});
}

}  // namespace

namespace {

// Sources one pixel wide or high whose rows have no padding, so that their
// last byte is the last readable one: the missing right-hand or lower
// neighbour must never be read.
TEST(OnePixelSources, ReadNothingOutsideTheirMemory) {
    // Most of these lack a neighbour in one direction or both, and each is combined with growing
    // or shrinking along the other side. The 2 by 1 source has a right-hand neighbour but no lower
    // one.
    const SizeCase sizes[] = {{1, 1, 9, 9},  {1, 13, 8, 30}, {13, 1, 30, 8},
                              {1, 40, 1, 5}, {40, 1, 5, 1},  {2, 1, 64, 3}};
    std::mt19937 random(11);
    for (const SizeCase& size : sizes) {
        Picture source(size.sourceWidth, size.sourceHeight, 0);
        source.Assign(RandomBytes(source.memory.size(), random));
        Picture target(size.targetWidth, size.targetHeight, 0);
        // With no padding all target bytes are pixels, so neither target needs marked bytes before
        // the buffers are compared whole.
        Picture expected(size.targetWidth, size.targetHeight, 0);
        for (Method method : {Method::kNearest, Method::kBilinear, Method::kBicubic, Method::kLanczos3}) {
            RunReference(method, source, expected);
            for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
                hwy::SetSupportedTargetsForTest(simdTarget);
                RunProduction(method, source, target);
                EXPECT_EQ(target.Bytes(), expected.Bytes())
                    << size.sourceWidth << "x" << size.sourceHeight << " on " << hwy::TargetName(simdTarget);
            }
        }
    }
    // A plain TEST has no TearDown to lift the override. The checks above use EXPECT_EQ, which
    // carries on after a mismatch, so this line is still reached.
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace

namespace {

// Targets whose rows are a multiple of 32 bytes long: streamed bilinear rows
// are then blended two at a time.
TEST(StreamedRowPairs, MatchTheReference) {
    // Rows of 32, 64 and 160 pixels take 96, 192 and 480 bytes, all multiples of 32, provided the
    // target has no padding. The odd heights 33 and 17 cannot be divided completely into pairs of
    // rows.
    const SizeCase sizes[] = {{13, 7, 32, 40}, {7, 5, 64, 33}, {40, 9, 160, 70}, {3, 2, 32, 17}};
    std::mt19937 random(13);
    for (const SizeCase& size : sizes) {
        Picture source(size.sourceWidth, size.sourceHeight, 1);
        source.Assign(RandomBytes(source.memory.size(), random));
        Picture target(size.targetWidth, size.targetHeight, 0);
        Picture expected(size.targetWidth, size.targetHeight, 0);
        reference::Bilinear(source.Reading(), expected.Writing());
        for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            for (const Schedule& schedule : kSchedules) {
                UseSchedule(schedule);
                // Fresh filler before each run keeps pixels of an earlier schedule from passing as
                // output of this one.
                target.Assign(std::vector<std::uint8_t>(target.memory.size(), 0xCD));
                RunProduction(Method::kBilinear, source, target);
                EXPECT_EQ(target.Bytes(), expected.Bytes()) << size.targetWidth << "x" << size.targetHeight << " on "
                                                            << hwy::TargetName(simdTarget) << ", " << schedule.name;
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
    UseSchedule({"default", 0, 0, 0});
}

}  // namespace

namespace {

// The smooth methods at every slider step of two odd sources, and at sizes
// whose tap windows reach far past both edges or span thousands of pixels.
std::vector<SizeCase> SmoothSizeCases() {
    std::vector<SizeCase> cases;
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{3, 61}}) {
        // Both ends of the slider's range are included. Width and height get the same factor but
        // are rounded separately by TargetSide, so the two ratios can differ slightly.
        for (int step = kScaleStepMin; step <= kScaleStepMax; ++step) {
            const double factor = ScaleFactorForStep(step);
            cases.push_back({width, height, TargetSide(width, factor), TargetSide(height, factor)});
        }
    }
    // Two extremes: {50021, 1, 1, 1} gathers a complete row into one pixel, while {1, 1, 4099, 3}
    // has a single source pixel, so nearly everything its windows cover lies past the edges.
    const SizeCase large[] = {{1, 1, 4099, 3}, {4099, 3, 1, 1}, {20011, 2, 7, 3},  {2, 20011, 3, 7}, {3, 2, 9001, 5},
                              {1, 9001, 1, 1}, {9001, 1, 1, 1}, {997, 3, 1994, 2}, {5, 7, 2, 3},     {641, 2, 80, 1},
                              {80, 1, 641, 2}, {17, 13, 1, 29}, {50021, 1, 1, 1},  {1, 50021, 2, 1}, {30011, 2, 2, 2}};
    cases.insert(cases.end(), std::begin(large), std::end(large));
    return cases;
}

// A suite of its own, so that it can be instantiated with the two smooth methods only while still
// inheriting the reset in TearDown.
class SmoothDifferential : public Differential {};

TEST_P(SmoothDifferential, EverySliderStepAndLargeSizesMatchTheReference) {
    const Method method = GetParam();
    std::mt19937 random(17);
    for (const SizeCase& size : SmoothSizeCases()) {
        Picture source(size.sourceWidth, size.sourceHeight, std::int32_t(random() % 4));
        Picture target(size.targetWidth, size.targetHeight, std::int32_t(random() % 4));
        source.Assign(RandomBytes(source.memory.size(), random));
        const std::vector<std::uint8_t> marked = MarkedTarget(target);
        // The padding markers must be in place before the reference runs, because its output,
        // padding included, is what each later run has to reproduce.
        target.Assign(marked);
        RunReference(method, source, target);
        const std::vector<std::uint8_t> expected = target.Bytes();
        for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            for (const Schedule& schedule : kSchedules) {
                UseSchedule(schedule);
                target.Assign(marked);
                RunProduction(method, source, target);
                ASSERT_EQ(target.Bytes(), expected)
                    << size.sourceWidth << "x" << size.sourceHeight << " -> " << size.targetWidth << "x"
                    << size.targetHeight << " on " << hwy::TargetName(simdTarget) << ", " << schedule.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, SmoothDifferential, ::testing::Values(Method::kBicubic, Method::kLanczos3),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
