#include "platform/parallel/Parallel.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace platform {
namespace {

std::atomic<int> requestedThreads{0};

// Under an address-space limit, a quarter of the limit held out of reach
// while threads are proven (as much of it as is still free), so that the
// threads, their stacks and their heaps leave room for pictures.
class AddressSpaceReserve {
public:
    AddressSpaceReserve() {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        for (length_ = std::size_t(limit.rlim_cur / 4); length_ >= (std::size_t(1) << 20); length_ /= 2) {
            memory_ = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (memory_ != MAP_FAILED) return;
        }
        memory_ = MAP_FAILED;
    }
    ~AddressSpaceReserve() {
        if (memory_ != MAP_FAILED) munmap(memory_, length_);
    }
    AddressSpaceReserve(const AddressSpaceReserve&) = delete;
    AddressSpaceReserve& operator=(const AddressSpaceReserve&) = delete;

private:
    void* memory_ = MAP_FAILED;
    std::size_t length_ = 0;
};

// Threads the system lets this process start. The threading runtime ends the
// process when it cannot create a worker it has decided to start, so a count
// is proven first, by starting that many plain threads at once (with twice
// the runtime's stack size), and the runtime is then held to what started.
class ThreadBudget {
public:
    // The threads (the caller included) a loop that wants `wanted` may use.
    int Grant(int wanted) {
        std::lock_guard lock(mutex_);
        if (wanted > proven_ && proven_ < ceiling_) {
            Prove(std::min({std::max(wanted, 2 * proven_), ThreadLimit(), ceiling_}));
        }
        return std::min(wanted, proven_);
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };

    static void* WaitAtGate(void* gate) {
        Gate& g = *static_cast<Gate*>(gate);
        // A thread's first allocation gives it a heap of its own, which
        // outlives it and serves a later thread: a worker's heap is part of
        // what the proof has to find room for.
        void* volatile block = std::malloc(64);
        std::free(block);
        std::unique_lock lock(g.mutex);
        g.opened.wait(lock, [&] { return g.open; });
        return nullptr;
    }

    void Prove(int threads) {
        const AddressSpaceReserve reserve;
        Gate gate;
        std::vector<pthread_t> started;
        started.reserve(std::size_t(threads));
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes,
                                  2 * tbb::global_control::active_value(tbb::global_control::thread_stack_size));
        // The caller is one of the threads; the others must all exist at once,
        // as the runtime's workers will.
        for (int n = 1; n < threads; ++n) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, WaitAtGate, &gate) != 0) break;
            started.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
        {
            std::lock_guard lock(gate.mutex);
            gate.open = true;
        }
        gate.opened.notify_all();
        for (pthread_t thread : started) pthread_join(thread, nullptr);

        const int startable = 1 + int(started.size());
        // Short of threads: the system is near a limit, and the runtime's
        // workers need a little more than the proof's threads. Keep half in
        // reserve and prove no more later.
        const int granted = startable < threads ? std::max(1, startable / 2) : startable;
        if (startable < threads) ceiling_ = std::max(proven_, granted);
        if (granted <= proven_) return;
        proven_ = granted;
        // The new limit comes into force before the old one goes.
        auto limit =
            std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, std::size_t(proven_));
        limit_ = std::move(limit);
    }

    std::mutex mutex_;
    int proven_ = 1;
    int ceiling_ = kMaxThreadLimit;  // lowered when not all threads of a proof started
    std::unique_ptr<tbb::global_control> limit_;
};

// Never destroyed, like the arenas below: a loop may still run while the
// program exits.
ThreadBudget& Budget() {
    static ThreadBudget& budget = *new ThreadBudget;
    return budget;
}

// One arena per concurrency, kept for the life of the process: making one
// costs more than a small loop. Null when the runtime cannot set one up.
tbb::task_arena* ArenaFor(int threads) {
    static std::mutex& mutex = *new std::mutex;
    static auto& arenas = *new std::map<int, std::unique_ptr<tbb::task_arena>>;
    std::lock_guard lock(mutex);
    std::unique_ptr<tbb::task_arena>& arena = arenas[threads];
    if (!arena) {
        try {
            auto made = std::make_unique<tbb::task_arena>(threads);
            made->initialize();
            arena = std::move(made);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return arena.get();
}

}  // namespace

void SetThreadLimit(int threads) { requestedThreads = std::clamp(threads, 0, kMaxThreadLimit); }

int ThreadLimit() {
    const int requested = requestedThreads;
    return requested > 0 ? requested : CoreCount();
}

int CoreCount() {
    static const int cores = std::clamp(tbb::info::default_concurrency(), 1, kMaxThreadLimit);
    return cores;
}

void RunBands(int bands, int threads, BandFunction work, void* context) {
    if (bands <= 0) return;
    threads = std::min({threads, bands, ThreadLimit()});
    if (threads > 1) threads = Budget().Grant(threads);
    tbb::task_arena* arena = threads > 1 ? ArenaFor(threads) : nullptr;
    if (arena == nullptr) {
        for (int band = 0; band < bands; ++band) work(context, 0, band);
        return;
    }
    // Bands one by one, in order on each thread: the caller starts at band 0
    // and idle threads take the largest untouched part.
    arena->execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, bands, 1),
            [&](const tbb::blocked_range<int>& range) {
                const int slot = tbb::this_task_arena::current_thread_index();
                for (int band = range.begin(); band != range.end(); ++band) work(context, slot, band);
            },
            tbb::simple_partitioner());
    });
}

void WakeThreads(int microseconds) {
    const int threads = Budget().Grant(ThreadLimit());
    if (threads <= 1) return;
    // A loop's arena is made the first time a loop runs on that many threads.
    for (int n = 2; n <= threads; ++n) ArenaFor(n);
    ForEachBand(threads, threads, [microseconds](int, int) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
}

}  // namespace platform
