#include "platform/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <omp.h>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this a block is too small for huge pages and threads to pay off.
constexpr std::size_t kLargeBlock = std::size_t(4) << 20;
// Each thread touches this much at a time.
constexpr std::size_t kTouchChunk = kHugePage;

std::uint8_t* MapAnonymous(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

// Maps `bytes` starting on a huge-page boundary by over-allocating and
// trimming, so that the returned block is exactly one mapping again.
std::uint8_t* MapHugePageAligned(std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t length = (bytes + page - 1) / page * page;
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

// Writes a zero into every page so the kernel maps them now, in parallel.
// The memory was zero already; it stays zero.
void TouchPages(std::uint8_t* memory, std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::ptrdiff_t chunks = std::ptrdiff_t((bytes + kTouchChunk - 1) / kTouchChunk);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::ptrdiff_t chunk = 0; chunk < chunks; ++chunk) {
        const std::size_t begin = std::size_t(chunk) * kTouchChunk;
        const std::size_t end = begin + kTouchChunk < bytes ? begin + kTouchChunk : bytes;
        for (std::size_t offset = begin; offset < end; offset += page) {
            reinterpret_cast<volatile std::uint8_t*>(memory)[offset] = 0;
        }
    }
}

}  // namespace

std::uint8_t* AllocatePixelMemory(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < kLargeBlock) return MapAnonymous(bytes);
    std::uint8_t* memory = MapHugePageAligned(bytes);
    if (memory == nullptr) return nullptr;
    // Advice only: without huge pages the block still works, in small pages.
    madvise(memory, bytes, MADV_HUGEPAGE);
    TouchPages(memory, bytes);
    return memory;
}

void FreePixelMemory(std::uint8_t* memory, std::size_t bytes) {
    if (memory != nullptr) munmap(memory, bytes);
}

}  // namespace platform
