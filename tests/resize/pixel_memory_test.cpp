// Pixel memory: zero-filled and usable at every size, large blocks on 2 MiB
// boundaries (where transparent huge pages can back them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "platform/pixel_memory.h"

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

TEST(PixelMemory, BlocksOfEverySizeAreZeroFilledAndWritable) {
    const std::size_t sizes[] = {1, 4095, 4096, (std::size_t(1) << 20) - 1, std::size_t(1) << 20, 3 * 1024 * 1024 + 7,
                                 (std::size_t(4) << 20) + 1, std::size_t(37) << 20};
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
// and freeing many blocks leaves the mapped memory where it was.
TEST(PixelMemory, FreeingReleasesTheWholeMapping) {
    auto mappedKilobytes = [] {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        long kilobytes = -1;
        while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmSize: %ld kB", &kilobytes) == 1) break;
        }
        if (status != nullptr) std::fclose(status);
        return kilobytes;
    };
    const std::size_t bytes = (std::size_t(3) << 20) + 1;  // maps 4 MiB
    // The first block starts the touching threads, whose stacks count too.
    platform::FreePixelMemory(platform::AllocatePixelMemory(bytes), bytes);
    const long before = mappedKilobytes();
    for (int i = 0; i < 64; ++i) platform::FreePixelMemory(platform::AllocatePixelMemory(bytes), bytes);
    EXPECT_LT(mappedKilobytes() - before, 4096);
}

#ifdef PIXEL_MEMORY_TEST_ASAN
// In the sanitizer build every block, heap or mapped, ends where its last
// byte ends: the byte after it is poisoned, so an overrun is reported.
TEST(PixelMemory, TheByteAfterEveryBlockIsPoisonedUnderTheAddressSanitizer) {
    for (std::size_t bytes : {std::size_t(100), (std::size_t(1) << 20) - 1, std::size_t(1) << 20,
                              (std::size_t(3) << 20) + 5, std::size_t(4) << 20}) {
        std::uint8_t* memory = platform::AllocatePixelMemory(bytes);
        ASSERT_NE(memory, nullptr);
        EXPECT_FALSE(__asan_address_is_poisoned(memory + bytes - 1)) << bytes;
        EXPECT_TRUE(__asan_address_is_poisoned(memory + bytes)) << bytes;
        platform::FreePixelMemory(memory, bytes);
    }
}
#endif

TEST(PixelMemory, ZeroBytesGiveNoMemory) { EXPECT_EQ(platform::AllocatePixelMemory(0), nullptr); }

}  // namespace
