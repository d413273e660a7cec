// The parallel loops of the program: work cut into bands that threads take as
// they come free, on oneTBB.
//
// The calling thread takes part, and the call returns as soon as every band
// is done: a worker that the system delays (other programs share the cores)
// before it starts takes no band and holds nothing up, one delayed within a
// band holds up that band alone. A loop runs on no more threads than it
// has bands, than ThreadLimit() allows, or than the system can start: when
// threads cannot be created the work runs on fewer, never ends the process.
// One thread means the calling thread alone, without the threading runtime.
//
// An exception raised by a band reaches the caller (the first one, when
// several bands raise); bands not yet started are then skipped.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

namespace platform {

// Requests above this are held to it.
constexpr int kMaxThreadLimit = 1024;

// Threads every parallel loop may use: 0 means one per core this process
// may run on (the default), larger values are held to kMaxThreadLimit.
void SetThreadLimit(int threads);
int ThreadLimit();

// Holds ThreadLimit() on the calling thread to `threads` while it lives (0
// leaves the program's limit in force), so that callers on threads of their
// own (the library's users) each keep their own limit without changing the
// program's. Scopes nest; each puts back what it found.
class ScopedThreadLimit {
public:
    explicit ScopedThreadLimit(int threads);
    ~ScopedThreadLimit();
    ScopedThreadLimit(const ScopedThreadLimit&) = delete;
    ScopedThreadLimit& operator=(const ScopedThreadLimit&) = delete;

private:
    int previous_;
};

// The cores this process may run on.
int CoreCount();

using BandFunction = void (*)(void* context, int slot, int band);

// Wakes the threads a loop on ThreadLimit() threads would use and keeps them
// busy for about `microseconds`, so that a loop started right after finds
// them running rather than asleep.
void WakeThreads(int microseconds);

// Runs work(context, slot, band) once for every band in [0, bands), on at
// most `threads` threads. `slot` (0 .. threads - 1) names the thread running
// the band among those of this call, so that a band can use scratch memory
// of its slot (see PerSlot); two bands with the same slot never run at once.
void RunBands(int bands, int threads, BandFunction work, void* context);

// The same for any callable work(slot, band).
template <class Work>
void ForEachBand(int bands, int threads, Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    RunBands(
        bands, threads, [](void* context, int slot, int band) { (*static_cast<Callable*>(context))(slot, band); },
        const_cast<void*>(static_cast<const void*>(std::addressof(work))));
}

// Scratch memory of one parallel loop, made for a slot the first time that
// slot runs a band: a loop that ends up on fewer threads than it could use
// allocates only for those it used.
template <class T>
class PerSlot {
public:
    explicit PerSlot(int slots) : items_(std::size_t(slots)) {}

    template <class Make>
    T& Get(int slot, Make&& make) {
        std::unique_ptr<T>& item = items_[std::size_t(slot)];
        if (!item) item = std::make_unique<T>(make());
        return *item;
    }

    // Slots that made their scratch (for tests and measurements).
    int Made() const {
        int made = 0;
        for (const auto& item : items_) made += item != nullptr;
        return made;
    }

private:
    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace platform
