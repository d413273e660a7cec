// Pixel memory: zero-filled and usable at every size, large blocks on 2 MiB
// boundaries (where transparent huge pages can back them), freed large
// blocks kept for reuse within their bounds, served by the smallest that
// holds a request, made ready ahead when asked, and given back in whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/gdi/PixelMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#define PIXEL_MEMORY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXEL_MEMORY_TEST_ASAN 1
#endif
#endif
#ifdef PIXEL_MEMORY_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Kilobytes of writable private memory mapped in the process, thread stacks
// left out: a stack is the mapping just above its inaccessible guard page.
long WritableKilobytesBesideStacks() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return -1;
    long kilobytes = 0;
    unsigned long previousEnd = 0;
    bool previousIsGuard = false;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) != 3) continue;
        const bool guard = std::strcmp(permissions, "---p") == 0;
        const bool stack = previousIsGuard && previousEnd == start;
        if (std::strcmp(permissions, "rw-p") == 0 && !stack) kilobytes += long((end - start) / 1024);
        previousEnd = end;
        previousIsGuard = guard;
    }
    std::fclose(maps);
    return kilobytes;
}

TEST(PixelMemory, BlocksOfEverySizeAreZeroFilledAndWritable) {
    const std::size_t sizes[] = {1,
                                 4095,
                                 4096,
                                 (std::size_t(1) << 20) - 1,
                                 std::size_t(1) << 20,
                                 3 * 1024 * 1024 + 7,
                                 (std::size_t(4) << 20) + 1,
                                 std::size_t(37) << 20};
    for (std::size_t bytes : sizes) {
        std::uint8_t* memory = platform::AllocatePixelMemory(bytes);
        ASSERT_NE(memory, nullptr) << bytes;
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i) nonZero += memory[i] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes;
        memory[0] = 1;
        memory[bytes - 1] = 2;
        EXPECT_EQ(memory[bytes - 1], 2);
        platform::FreePixelMemory(memory, bytes);
    }
}

TEST(PixelMemory, LargeBlocksStartOnHugePageBoundaries) {
    for (std::size_t bytes : {std::size_t(1) << 20, (std::size_t(64) << 20) + 12345}) {
        std::uint8_t* memory = platform::AllocatePixelMemory(bytes);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (std::uintptr_t(2) << 20), 0u);
        platform::FreePixelMemory(memory, bytes);
    }
}

// Freeing gives back every page of the block, slack included: allocating
// and freeing many blocks, of one size (kept for reuse) or of two sizes in
// turn (each giving back the other's), leaves the mapped memory where it was.
TEST(PixelMemory, FreeingReleasesTheWholeMapping) {
    const std::size_t bytes = (std::size_t(3) << 20) + 1;       // maps 4 MiB
    const std::size_t otherBytes = (std::size_t(5) << 20) + 1;  // maps 6 MiB
    // The first blocks start the touching threads and their heaps.
    platform::FreePixelMemory(platform::AllocatePixelMemory(bytes), bytes);
    platform::FreePixelMemory(platform::AllocatePixelMemory(otherBytes), otherBytes);
    // The thread pools start threads when they see fit, each with a stack and
    // memory of its own allocator, so a few megabytes may appear meanwhile; a
    // block or its slack kept mapped on each of the 64 rounds would add
    // 64 MiB or more.
    constexpr long kSlackKilobytes = 16 * 1024;
    const long before = WritableKilobytesBesideStacks();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 64; ++i) platform::FreePixelMemory(platform::AllocatePixelMemory(bytes), bytes);
    EXPECT_LT(WritableKilobytesBesideStacks() - before, kSlackKilobytes);
    for (int i = 0; i < 64; ++i) {
        const std::size_t size = i % 2 == 0 ? bytes : otherBytes;
        platform::FreePixelMemory(platform::AllocatePixelMemory(size), size);
    }
    EXPECT_LT(WritableKilobytesBesideStacks() - before, kSlackKilobytes);
}

// Large enough to be kept, of a length no other test uses: the first block
// of a test gives back whatever other tests left kept.
constexpr std::size_t kKeptBytes = (std::size_t(6) << 20) + 3;

// A freed block serves the next block of its size: zeroed again when asked
// for zeros, as it was left when its new owner writes every byte itself.
TEST(KeptPixelMemory, AFreedBlockServesTheNextOfItsSize) {
    std::uint8_t* first = platform::AllocatePixelMemory(kKeptBytes);
    std::memset(first, 0x5A, kKeptBytes);
    platform::FreePixelMemory(first, kKeptBytes);
    std::uint8_t* undefined = platform::AllocatePixelMemory(kKeptBytes, platform::PixelFill::Undefined);
    EXPECT_EQ(undefined, first);
    EXPECT_EQ(undefined[kKeptBytes / 2], 0x5A);
    platform::FreePixelMemory(undefined, kKeptBytes);
    std::uint8_t* zeroed = platform::AllocatePixelMemory(kKeptBytes);
    EXPECT_EQ(zeroed, first);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < kKeptBytes; ++i) nonZero += zeroed[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    platform::FreePixelMemory(zeroed, kKeptBytes);
}

constexpr std::size_t kHugePage = std::size_t(2) << 20;

TEST(KeptPixelMemory, AtMostFourBlocksAreKeptAndTheNewestIsServedFirst) {
    platform::GiveBackKeptPixelMemory();
    std::uint8_t* blocks[5];
    for (auto& block : blocks) block = platform::AllocatePixelMemory(kKeptBytes);
    for (auto& block : blocks) platform::FreePixelMemory(block, kKeptBytes);
    EXPECT_EQ(platform::testing::KeptBlocks(), 4);
    EXPECT_EQ(platform::AllocatePixelMemory(kKeptBytes), blocks[4]);
    EXPECT_EQ(platform::AllocatePixelMemory(kKeptBytes), blocks[3]);
    platform::FreePixelMemory(blocks[4], kKeptBytes);
    platform::FreePixelMemory(blocks[3], kKeptBytes);
    // Small blocks come from the heap and leave the kept ones alone.
    std::uint8_t* small = platform::AllocatePixelMemory(1000);
    EXPECT_EQ(platform::testing::KeptBlocks(), 4);
    platform::FreePixelMemory(small, 1000);
    platform::GiveBackKeptPixelMemory();
    EXPECT_EQ(platform::testing::KeptBlocks(), 0);
}

// The smallest kept block that holds a request serves it from its head; the
// rest is kept as a block of its own and serves the next.
TEST(KeptPixelMemory, ASmallerBlockIsServedFromALargerOneWhoseRestIsKept) {
    platform::GiveBackKeptPixelMemory();
    const std::size_t large = 10 * kHugePage + 5;   // 11 huge pages
    const std::size_t smaller = 4 * kHugePage + 1;  // 5: more than the other kept block's 4
    std::uint8_t* block = platform::AllocatePixelMemory(large);
    std::uint8_t* small = platform::AllocatePixelMemory(kKeptBytes);
    platform::FreePixelMemory(block, large);
    platform::FreePixelMemory(small, kKeptBytes);
    ASSERT_EQ(platform::testing::KeptBlocks(), 2);

    std::uint8_t* first = platform::AllocatePixelMemory(smaller);
    EXPECT_EQ(first, block);  // the smaller kept block is too small for it
    EXPECT_EQ(platform::testing::KeptBlocks(), 2);
    std::uint8_t* second = platform::AllocatePixelMemory(smaller, platform::PixelFill::Undefined);
    EXPECT_EQ(second, block + 5 * kHugePage);
    std::memset(second, 0x33, smaller);
    std::uint8_t* zeroed = platform::AllocatePixelMemory(kKeptBytes);
    EXPECT_EQ(zeroed, small);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < kKeptBytes; ++i) nonZero += zeroed[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    for (auto [memory, bytes] : {std::pair{first, smaller}, {second, smaller}, {zeroed, kKeptBytes}}) {
        platform::FreePixelMemory(memory, bytes);
    }
    platform::GiveBackKeptPixelMemory();
}

TEST(KeptPixelMemory, ABlockThatNoKeptBlockHoldsGivesThemAllBack) {
    platform::GiveBackKeptPixelMemory();
    std::uint8_t* blocks[2];
    for (auto& block : blocks) block = platform::AllocatePixelMemory(kKeptBytes);
    for (auto& block : blocks) platform::FreePixelMemory(block, kKeptBytes);
    ASSERT_EQ(platform::testing::KeptBlocks(), 2);
    const std::size_t larger = kKeptBytes + kHugePage;
    std::uint8_t* other = platform::AllocatePixelMemory(larger);
    EXPECT_EQ(platform::testing::KeptBlocks(), 0);
    platform::FreePixelMemory(other, larger);
    platform::GiveBackKeptPixelMemory();
}

// Prepared memory is a kept block, made only when no kept block holds the
// request, and the next allocation of that size takes it.
TEST(KeptPixelMemory, PreparedMemoryServesTheNextBlock) {
    platform::GiveBackKeptPixelMemory();
    EXPECT_TRUE(platform::PreparePixelMemory(kKeptBytes));
    EXPECT_EQ(platform::testing::KeptBlocks(), 1);
    EXPECT_TRUE(platform::PreparePixelMemory(kKeptBytes - 10));  // the same block holds it
    EXPECT_EQ(platform::testing::KeptBlocks(), 1);
    EXPECT_TRUE(platform::PreparePixelMemory(1000));  // the heap serves small blocks
    EXPECT_EQ(platform::testing::KeptBlocks(), 1);
    std::uint8_t* memory = platform::AllocatePixelMemory(kKeptBytes);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(platform::testing::KeptBlocks(), 0);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < kKeptBytes; ++i) nonZero += memory[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    platform::FreePixelMemory(memory, kKeptBytes);
    platform::GiveBackKeptPixelMemory();
}

TEST(KeptPixelMemory, BlocksUnusedForTheGivenTimeAreGivenBack) {
    platform::GiveBackKeptPixelMemory();
    std::uint8_t* blocks[2];
    for (auto& block : blocks) block = platform::AllocatePixelMemory(kKeptBytes);
    for (auto& block : blocks) platform::FreePixelMemory(block, kKeptBytes);
    EXPECT_EQ(platform::GiveBackUnusedPixelMemory(std::chrono::hours(1)), 2);
    EXPECT_EQ(platform::testing::KeptBlocks(), 2);
    EXPECT_EQ(platform::GiveBackUnusedPixelMemory(std::chrono::milliseconds(0)), 0);
    EXPECT_EQ(platform::testing::KeptBlocks(), 0);
}

#ifdef PIXEL_MEMORY_TEST_ASAN
// In the sanitizer build every block, heap or mapped, new or kept, ends where
// its last byte ends: the byte after it is poisoned, so an overrun is reported.
TEST(PixelMemory, TheByteAfterEveryBlockIsPoisonedUnderTheAddressSanitizer) {
    // The last two share a mapped length, so the second is served by the
    // block the first left behind, with a shorter slack.
    for (std::size_t bytes : {std::size_t(100), (std::size_t(1) << 20) - 1, std::size_t(1) << 20,
                              (std::size_t(4) << 20), (std::size_t(3) << 20) + 5, (std::size_t(3) << 20) + 100}) {
        for (platform::PixelFill fill : {platform::PixelFill::Zero, platform::PixelFill::Undefined}) {
            std::uint8_t* memory = platform::AllocatePixelMemory(bytes, fill);
            ASSERT_NE(memory, nullptr);
            EXPECT_FALSE(__asan_address_is_poisoned(memory)) << bytes;
            EXPECT_FALSE(__asan_address_is_poisoned(memory + bytes - 1)) << bytes;
            EXPECT_TRUE(__asan_address_is_poisoned(memory + bytes)) << bytes;
            platform::FreePixelMemory(memory, bytes);
        }
    }
}
#endif

TEST(PixelMemory, ZeroBytesGiveNoMemory) { EXPECT_EQ(platform::AllocatePixelMemory(0), nullptr); }

}  // namespace
