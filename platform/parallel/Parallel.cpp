#include "platform/parallel/Parallel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

namespace platform {
namespace {

std::atomic<int> requestedThreads{0};
// This thread's own limit (ScopedThreadLimit), 0 when it has none.
thread_local int callerThreads = 0;

// Workers of the threading runtime that have entered one of our arenas. A
// worker lives as long as the runtime (the arenas are never destroyed), so
// this counts the workers that exist, short of any just started.
std::atomic<int> workersSeen{0};

class WorkerCounter : public tbb::task_scheduler_observer {
public:
    explicit WorkerCounter(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
        arena.initialize();  // observing needs the arena made; a no-op when it is
        observe(true);
    }
    void on_scheduler_entry(bool isWorker) override {
        thread_local bool counted = false;
        if (isWorker && !counted) {
            counted = true;
            ++workersSeen;
        }
    }
};

// Address space that one more worker takes: its stack with a guard page,
// and the heap its first allocation gives it (glibc makes each thread an
// arena of 64 MiB, and reserves twice that while it aligns one).
std::size_t WorkerAddressSpace() {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    const std::size_t heapArena = 2 * 4 * 1024 * 1024 * sizeof(long);
    return (stack + page - 1) / page * page + page + 2 * heapArena;
}

// The address space this process has mapped, 0 when it cannot be read.
std::size_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? std::size_t(pages) * std::size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Threads (the caller included) that the address-space limit leaves room
// for: the workers that exist, and as many more as fit in what is not yet
// mapped once a quarter of the limit is kept for pictures. No limit: no
// bound here.
int ThreadsInAddressSpace() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxThreadLimit;
    const std::size_t mapped = MappedBytes();
    if (mapped == 0) return 1;
    const std::size_t total = std::size_t(limit.rlim_cur);
    const std::size_t kept = mapped + total / 4;
    const std::size_t more = total > kept ? (total - kept) / WorkerAddressSpace() : 0;
    return int(std::min<std::size_t>(std::size_t(1 + workersSeen) + more, kMaxThreadLimit));
}

// Threads the system lets this process have. The threading runtime ends the
// process when it cannot create a worker it has decided to start, so it is
// held (max_allowed_parallelism) to what both limits allow:
// - the address-space limit, computed from what is mapped (above);
// - a limit on the number of threads (RLIMIT_NPROC, a control group's
//   pids.max, threads-max), which only trying tells: a count is proven by
//   having that many threads exist at once, each waiting until all have
//   started, so the result does not depend on how they are scheduled.
class ThreadBudget {
public:
    // The threads (the caller included) a loop that wants `wanted` may use.
    int Grant(int wanted) {
        std::lock_guard lock(mutex_);
        const int room = ThreadsInAddressSpace();
        wanted = std::min(wanted, room);
        if (wanted > proven_ && proven_ < ceiling_) {
            ProveCount(std::min({std::max(wanted, 2 * proven_), ThreadLimit(), ceiling_, room}));
        }
        Hold(std::min(proven_, room));
        return std::min(wanted, held_);
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<pid_t> threadIds;  // reserved beforehand: the threads allocate nothing
    };

    // The name tells a probe thread from a later thread given the same id.
    static constexpr const char* kProbeName = "imgscale-probe";

    static void* WaitAtGate(void* gate) {
        Gate& g = *static_cast<Gate*>(gate);
        prctl(PR_SET_NAME, kProbeName);
        std::unique_lock lock(g.mutex);
        g.threadIds.push_back(gettid());
        g.opened.wait(lock, [&] { return g.open; });
        return nullptr;
    }

    static bool IsProbeThread(pid_t id) {
        std::FILE* comm = std::fopen(("/proc/self/task/" + std::to_string(id) + "/comm").c_str(), "r");
        if (comm == nullptr) return false;
        char name[32] = {};
        const bool read = std::fgets(name, sizeof name, comm) != nullptr;
        std::fclose(comm);
        return read && std::strncmp(name, kProbeName, std::strlen(kProbeName)) == 0;
    }

    void ProveCount(int threads) {
        Gate gate;
        gate.threadIds.reserve(std::size_t(threads));
        std::vector<pthread_t> started;
        started.reserve(std::size_t(threads));
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        // Small stacks: this proves the number of threads, not their memory.
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(PTHREAD_STACK_MIN, 64 << 10));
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
        // A joined thread still counts against the limits until the kernel
        // has released it, which ends its entry in /proc/self/task.
        for (pid_t id : gate.threadIds) {
            while (IsProbeThread(id)) sched_yield();
        }

        const int startable = 1 + int(started.size());
        // Short of threads: the system is near a limit that other programs
        // share. Keep half in reserve and prove no more later.
        const int granted = startable < threads ? std::max(1, startable / 2) : startable;
        if (startable < threads) ceiling_ = std::max(proven_, granted);
        proven_ = std::max(proven_, granted);
    }

    // Holds the runtime to `threads`; a lower value takes effect at once,
    // as the runtime applies the smallest of the limits alive.
    void Hold(int threads) {
        if (threads == held_) return;
        auto limit =
            std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        limit_ = std::move(limit);
        held_ = threads;
    }

    std::mutex mutex_;
    int proven_ = 1;
    int ceiling_ = kMaxThreadLimit;  // lowered when not all threads of a proof started
    int held_ = 0;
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
    struct CountedArena {
        explicit CountedArena(int threads) : arena(threads) {}
        tbb::task_arena arena;
        WorkerCounter workers{arena};
    };
    static auto& arenas = *new std::map<int, std::unique_ptr<CountedArena>>;
    std::lock_guard lock(mutex);
    std::unique_ptr<CountedArena>& arena = arenas[threads];
    if (!arena) {
        try {
            arena = std::make_unique<CountedArena>(threads);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return &arena->arena;
}

}  // namespace

void SetThreadLimit(int threads) { requestedThreads = std::clamp(threads, 0, kMaxThreadLimit); }

ScopedThreadLimit::ScopedThreadLimit(int threads) : previous_(callerThreads) {
    callerThreads = std::clamp(threads, 0, kMaxThreadLimit);
}

ScopedThreadLimit::~ScopedThreadLimit() { callerThreads = previous_; }

int ThreadLimit() {
    if (callerThreads > 0) return callerThreads;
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
