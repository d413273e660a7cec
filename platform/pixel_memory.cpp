#include "platform/pixel_memory.h"

#include <sys/mman.h>

namespace platform {

// Anonymous mappings come zero-filled from the kernel, so nothing is written here.
std::uint8_t* AllocatePixelMemory(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    return static_cast<std::uint8_t*>(memory);
}

void FreePixelMemory(std::uint8_t* memory, std::size_t bytes) {
    if (memory != nullptr) munmap(memory, bytes);
}

}  // namespace platform
