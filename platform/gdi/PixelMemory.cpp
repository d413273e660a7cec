#include "platform/gdi/PixelMemory.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/parallel/Parallel.h"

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

std::atomic<int> undefinedFill{-1};
std::atomic<bool> keepFreedBlocks{true};
std::atomic<bool> adviseHugePages{true};
std::atomic<bool> parallelTouch{true};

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
    const int hugePages = int(length / kHugePage);
    ForEachBand(hugePages, parallelTouch ? hugePages : 1, [&](int, int huge) {
        for (std::size_t offset = 0; offset < kHugePage; offset += page) {
            reinterpret_cast<volatile std::uint8_t*>(memory)[std::size_t(huge) * kHugePage + offset] = 0;
        }
    });
}

// Sets a block to one byte value, a huge page per band.
void Fill(std::uint8_t* memory, std::size_t length, std::uint8_t value) {
    const int hugePages = int(length / kHugePage);
    ForEachBand(hugePages, hugePages,
                [&](int, int huge) { std::memset(memory + std::size_t(huge) * kHugePage, value, kHugePage); });
}

// The kept blocks. Blocks given back are unmapped outside the lock.
class BlockStore {
public:
    using Clock = std::chrono::steady_clock;

    // The head of the smallest kept block of at least `length` bytes (the
    // most recently kept among equals), its rest kept on as a block of its
    // own; nullptr, after giving back every kept block (all too small),
    // when there is none.
    std::uint8_t* Take(std::size_t length) {
        std::vector<Block> released;
        {
            std::lock_guard lock(mutex_);
            const auto fit = BestFit(length);
            if (fit != blocks_.end()) {
                Block block = *fit;
                blocks_.erase(fit);
                if (block.length > length)
                    blocks_.push_back({block.memory + length, block.length - length, block.used});
                return block.memory;
            }
            released.swap(blocks_);
        }
        Unmap(released);
        return nullptr;
    }

    // Whether a kept block could serve `length` bytes; if so it counts as
    // used now.
    bool Reserve(std::size_t length) {
        std::lock_guard lock(mutex_);
        const auto fit = BestFit(length);
        if (fit == blocks_.end()) return false;
        fit->used = Clock::now();
        return true;
    }

    // Keeps a freed block, dropping the oldest beyond kMaxBlocks or the
    // budget (the newest is kept even when it alone is over the budget: the
    // memory was in use a moment ago, and it goes back when unused for a
    // while); false when it is not kept (the caller unmaps it).
    bool Keep(std::uint8_t* memory, std::size_t length) {
        if (!keepFreedBlocks) return false;
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back({memory, length, Clock::now()});
            auto total = [&] {
                std::size_t sum = 0;
                for (const Block& block : blocks_) sum += block.length;
                return sum;
            };
            while (blocks_.size() > kMaxBlocks || (blocks_.size() > 1 && total() > Budget())) {
                dropped.push_back(blocks_.front());
                blocks_.erase(blocks_.begin());
            }
        }
        Unmap(dropped);
        return true;
    }

    // Gives back the blocks unused for `age` or longer; the count left.
    int GiveBack(Clock::duration age) {
        std::vector<Block> released;
        int left = 0;
        {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            std::vector<Block> kept;
            for (const Block& block : blocks_) (now - block.used >= age ? released : kept).push_back(block);
            blocks_.swap(kept);
            left = int(blocks_.size());
        }
        Unmap(released);
        return left;
    }

    int Count() {
        std::lock_guard lock(mutex_);
        return int(blocks_.size());
    }

private:
    struct Block {
        std::uint8_t* memory;
        std::size_t length;
        Clock::time_point used;
    };
    // Enough for a window's previous result and picture-box bitmap and the
    // rest of a larger block that served a smaller one.
    static constexpr std::size_t kMaxBlocks = 4;

    // An eighth of the physical memory for all blocks together.
    static std::size_t Budget() {
        static const std::size_t budget = std::size_t(sysconf(_SC_PHYS_PAGES)) * PageSize() / 8;
        return budget;
    }

    // Called with the lock held.
    std::vector<Block>::iterator BestFit(std::size_t length) {
        auto best = blocks_.end();
        for (auto block = blocks_.begin(); block != blocks_.end(); ++block) {
            if (block->length >= length && (best == blocks_.end() || block->length <= best->length)) best = block;
        }
        return best;
    }

    static void Unmap(const std::vector<Block>& blocks) {
        for (const Block& block : blocks) munmap(block.memory, block.length);
    }

    std::mutex mutex_;
    std::vector<Block> blocks_;
};

// Never destroyed: images that end while the program exits still free
// their memory through it.
BlockStore& Kept() {
    static BlockStore& kept = *new BlockStore;
    return kept;
}

// A new mapping of `length` bytes, marked for huge pages and touched.
std::uint8_t* MapTouched(std::size_t length) {
    std::uint8_t* memory = MapHugePageAligned(length);
    if (memory == nullptr) return nullptr;
    // Advice only: without huge pages the block still works, in small pages.
    if (adviseHugePages) madvise(memory, length, MADV_HUGEPAGE);
    TouchPages(memory, length);
    return memory;
}

}  // namespace

std::uint8_t* AllocatePixelMemory(std::size_t bytes, PixelFill fill) {
    if (bytes == 0) return nullptr;
    std::uint8_t* memory = nullptr;
    if (bytes < kHugePageBlock) {
        // Small blocks come from the heap, which reuses freed memory without
        // new page faults; calloc still hands them out zeroed.
        memory = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    } else {
        const std::size_t length = MappedLength(bytes);
        memory = Kept().Take(length);
        if (memory != nullptr) {
            if (fill == PixelFill::Zero) Fill(memory, length, 0);
        } else {
            memory = MapTouched(length);
            if (memory == nullptr) return nullptr;
        }
    }
    const int marker = undefinedFill;
    if (memory != nullptr && fill == PixelFill::Undefined && marker >= 0) std::memset(memory, marker, bytes);
#ifdef IMGSCALE_ASAN
    // The address sanitizer knows nothing of our mappings: mark the slack
    // after the block so that reading or writing past the last row is caught.
    if (memory != nullptr && bytes >= kHugePageBlock) {
        ASAN_POISON_MEMORY_REGION(memory + bytes, MappedLength(bytes) - bytes);
    }
#endif
    return memory;
}

void FreePixelMemory(std::uint8_t* memory, std::size_t bytes) {
    if (memory == nullptr) return;
    if (bytes < kHugePageBlock) {
        std::free(memory);
        return;
    }
    const std::size_t length = MappedLength(bytes);
#ifdef IMGSCALE_ASAN
    // A kept block is handed out again whole, slack included.
    ASAN_UNPOISON_MEMORY_REGION(memory, length);
#endif
    if (!Kept().Keep(memory, length)) munmap(memory, length);
}

bool PreparePixelMemory(std::size_t bytes) {
    if (bytes < kHugePageBlock) return true;  // the heap serves it
    const std::size_t length = MappedLength(bytes);
    if (Kept().Reserve(length)) return true;
    if (!keepFreedBlocks) return false;
    Kept().Take(length);  // gives back the kept blocks, all too small
    std::uint8_t* memory = MapTouched(length);
    if (memory == nullptr) return false;
    if (!Kept().Keep(memory, length)) {
        munmap(memory, length);
        return false;
    }
    return true;
}

int GiveBackUnusedPixelMemory(std::chrono::milliseconds unusedFor) { return Kept().GiveBack(unusedFor); }

void GiveBackKeptPixelMemory() { Kept().GiveBack(BlockStore::Clock::duration::min()); }

void testing::SetUndefinedFill(int marker) { undefinedFill = marker; }
int testing::KeptBlocks() { return Kept().Count(); }
void testing::SetKeepFreedBlocks(bool keep) { keepFreedBlocks = keep; }
void testing::SetHugePages(bool advise) { adviseHugePages = advise; }
void testing::SetParallelTouch(bool parallel) { parallelTouch = parallel; }

}  // namespace platform
