#include "platform/pixel_memory.h"

#include <sys/mman.h>
#include <cstdlib>
#include <unistd.h>

#include <omp.h>

#if defined(__SANITIZE_ADDRESS__)
#define IMGSCALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMGSCALE_ASAN 1
#endif
#endif
#ifdef IMGSCALE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// From this size on a block is mapped in whole huge pages: a 1 MiB block
// then costs one page fault instead of 256, for at most 2 MiB of slack.
constexpr std::size_t kHugePageBlock = std::size_t(1) << 20;

std::size_t PageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// The length actually mapped for a large block of `bytes`; allocation and
// release must agree on it.
std::size_t MappedLength(std::size_t bytes) {
#ifdef IMGSCALE_ASAN
    ++bytes;  // always some poisoned slack, even after a whole number of huge pages
#endif
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

std::uint8_t* MapAnonymous(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

// Maps `length` bytes (a multiple of the huge page) starting on a huge-page
// boundary by over-allocating and trimming, so that the block is exactly one
// mapping again.
std::uint8_t* MapHugePageAligned(std::size_t length) {
    std::uint8_t* raw = MapAnonymous(length + kHugePage);
    if (raw == nullptr) return nullptr;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    std::uint8_t* aligned = reinterpret_cast<std::uint8_t*>(start);
    const std::size_t head = std::size_t(aligned - raw);
    if (head > 0) munmap(raw, head);
    const std::size_t tail = kHugePage - head;
    if (tail > 0) munmap(aligned + length, tail);
    return aligned;
}

// Writes a zero into every small page so that the kernel maps them now, each
// huge page by another thread when there are several. The memory was zero
// already; it stays zero.
void TouchPages(std::uint8_t* memory, std::size_t length) {
    const std::size_t page = PageSize();
    const std::ptrdiff_t hugePages = std::ptrdiff_t(length / kHugePage);
    auto touch = [&](std::ptrdiff_t huge) {
        for (std::size_t offset = 0; offset < kHugePage; offset += page) {
            reinterpret_cast<volatile std::uint8_t*>(memory)[std::size_t(huge) * kHugePage + offset] = 0;
        }
    };
    if (hugePages < 2) {
        for (std::ptrdiff_t huge = 0; huge < hugePages; ++huge) touch(huge);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t huge = 0; huge < hugePages; ++huge) touch(huge);
}

}  // namespace

std::uint8_t* AllocatePixelMemory(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // Small blocks come from the heap, which reuses freed memory without new
    // page faults; calloc still hands them out zeroed.
    if (bytes < kHugePageBlock) return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    const std::size_t length = MappedLength(bytes);
    std::uint8_t* memory = MapHugePageAligned(length);
    if (memory == nullptr) return nullptr;
    // Advice only: without huge pages the block still works, in small pages.
    madvise(memory, length, MADV_HUGEPAGE);
    TouchPages(memory, length);
#ifdef IMGSCALE_ASAN
    // The address sanitizer knows nothing of our mappings: mark the slack
    // after the block so that reading or writing past the last row is caught.
    ASAN_POISON_MEMORY_REGION(memory + bytes, length - bytes);
#endif
    return memory;
}

void FreePixelMemory(std::uint8_t* memory, std::size_t bytes) {
    if (memory == nullptr) return;
    if (bytes < kHugePageBlock) {
        std::free(memory);
        return;
    }
#ifdef IMGSCALE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(memory, MappedLength(bytes));
#endif
    munmap(memory, MappedLength(bytes));
}

}  // namespace platform
