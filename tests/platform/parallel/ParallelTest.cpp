// The parallel loops: every band runs once, on no more threads than the
// limit, the request and the bands allow; one thread is the caller alone;
// a band's exception reaches the caller; scratch exists only for the slots
// used; and threads the system refuses mean fewer threads, not an ended
// process.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/gdi/PixelMemory.h"
#include "platform/parallel/Parallel.h"
#include "support/ProcessMemory.h"

namespace {

// Which thread and slot ran each band of one loop.
struct BandLog {
    explicit BandLog(int bands) : runs(std::size_t(bands)) {}

    void Record(int slot, int band) {
        ++runs[std::size_t(band)];
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        slots.insert(slot);
        order.push_back(band);
    }

    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<int> slots;
    std::vector<int> order;
};

// Long enough that idle workers join in when they may.
void Spin() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < end) {
    }
}

class Parallel : public ::testing::Test {
protected:
    void TearDown() override { platform::SetThreadLimit(0); }
};

TEST_F(Parallel, EveryBandRunsOnceOnNoMoreThreadsThanAllowed) {
    struct Case {
        int bands, threads, limit;
    };
    const Case cases[] = {{64, 8, 0}, {64, 64, 3}, {2, 16, 0}, {5, 5, 5}, {1, 8, 0}, {200, 1024, 0}};
    for (const Case& c : cases) {
        platform::SetThreadLimit(c.limit);
        BandLog log(c.bands);
        platform::ForEachBand(c.bands, c.threads, [&](int slot, int band) {
            log.Record(slot, band);
            Spin();
        });
        const int allowed = std::min({c.bands, c.threads, platform::ThreadLimit()});
        for (int band = 0; band < c.bands; ++band) EXPECT_EQ(log.runs[std::size_t(band)], 1) << band;
        EXPECT_LE(int(log.threads.size()), allowed) << c.bands << " bands, " << c.threads << " threads";
        EXPECT_GE(*log.slots.begin(), 0);
        EXPECT_LT(*log.slots.rbegin(), allowed);
    }
}

TEST_F(Parallel, OneThreadIsTheCallerAloneInBandOrder) {
    for (auto [threads, limit] : {std::pair{1, 0}, std::pair{8, 1}}) {
        platform::SetThreadLimit(limit);
        BandLog log(40);
        platform::ForEachBand(40, threads, [&](int slot, int band) { log.Record(slot, band); });
        EXPECT_EQ(log.threads, std::set{std::this_thread::get_id()});
        EXPECT_EQ(log.slots, std::set{0});
        std::vector<int> inOrder(40);
        for (int i = 0; i < 40; ++i) inOrder[std::size_t(i)] = i;
        EXPECT_EQ(log.order, inOrder);
    }
}

// A caller's own limit holds on its thread alone, over the program's, nests,
// and is put back when it ends; the loops it runs keep to it.
TEST_F(Parallel, ScopedLimitHoldsOnTheCallingThreadAlone) {
    platform::SetThreadLimit(6);
    {
        const platform::ScopedThreadLimit outer(2);
        EXPECT_EQ(platform::ThreadLimit(), 2);
        int elsewhere = 0;
        std::thread([&] { elsewhere = platform::ThreadLimit(); }).join();
        EXPECT_EQ(elsewhere, 6);
        BandLog log(64);
        platform::ForEachBand(64, 64, [&](int slot, int band) {
            log.Record(slot, band);
            Spin();
        });
        EXPECT_LE(log.threads.size(), 2u);
        {
            const platform::ScopedThreadLimit inner(1);
            EXPECT_EQ(platform::ThreadLimit(), 1);
            {
                // 0: the program's limit.
                const platform::ScopedThreadLimit none(0);
                EXPECT_EQ(platform::ThreadLimit(), 6);
            }
            EXPECT_EQ(platform::ThreadLimit(), 1);
        }
        EXPECT_EQ(platform::ThreadLimit(), 2);
        const platform::ScopedThreadLimit huge(5000);
        EXPECT_EQ(platform::ThreadLimit(), platform::kMaxThreadLimit);
    }
    EXPECT_EQ(platform::ThreadLimit(), 6);
}

// Several threads really share the work when the machine has the cores.
TEST_F(Parallel, LargeLoopsUseSeveralThreads) {
    if (platform::CoreCount() < 2) GTEST_SKIP() << "one core";
    BandLog log(256);
    platform::ForEachBand(256, 4, [&](int slot, int band) {
        log.Record(slot, band);
        Spin();
    });
    EXPECT_GT(log.threads.size(), 1u);
    EXPECT_LE(log.threads.size(), 4u);
}

TEST_F(Parallel, ASlotRunsOneBandAtATime) {
    std::vector<std::atomic<int>> busy(8);
    std::atomic<int> overlaps{0};
    platform::ForEachBand(100, 8, [&](int slot, int) {
        if (busy[std::size_t(slot)].exchange(1) != 0) ++overlaps;
        Spin();
        busy[std::size_t(slot)] = 0;
    });
    EXPECT_EQ(overlaps, 0);
}

TEST_F(Parallel, ABandsExceptionReachesTheCaller) {
    for (int threads : {1, 8}) {
        EXPECT_THROW(platform::ForEachBand(50, threads,
                                           [&](int, int band) {
                                               Spin();
                                               if (band == 17) throw std::bad_alloc();
                                           }),
                     std::bad_alloc)
            << threads;
        // The next loop runs normally.
        BandLog log(50);
        platform::ForEachBand(50, threads, [&](int slot, int band) { log.Record(slot, band); });
        for (int band = 0; band < 50; ++band) EXPECT_EQ(log.runs[std::size_t(band)], 1);
    }
}

TEST_F(Parallel, ScratchIsMadeOnlyForTheSlotsThatRunBands) {
    struct Case {
        int bands, threads;
    };
    for (const Case& c : {Case{100, 1}, Case{2, 64}, Case{3, 1024}, Case{64, 4}}) {
        platform::PerSlot<std::vector<int>> scratch(c.threads);
        std::atomic<int> wrongSize{0};
        BandLog log(c.bands);
        platform::ForEachBand(c.bands, c.threads, [&](int slot, int band) {
            std::vector<int>& mine = scratch.Get(slot, [] { return std::vector<int>(1000, 7); });
            if (mine.size() != 1000) ++wrongSize;
            log.Record(slot, band);
            Spin();
        });
        EXPECT_EQ(wrongSize, 0);
        EXPECT_EQ(scratch.Made(), int(log.slots.size())) << c.bands << " bands";
        EXPECT_LE(scratch.Made(), std::min(c.bands, c.threads));
    }
}

// Two loops of 3000 bands, each asking for every thread there may be; true
// when each band ran once in each loop.
bool EveryBandRanTwice(BandLog& log) {
    for (int loop = 0; loop < 2; ++loop) {
        platform::ForEachBand(3000, platform::kMaxThreadLimit, [&](int slot, int band) {
            log.Record(slot, band);
            Spin();
        });
    }
    return std::all_of(log.runs.begin(), log.runs.end(), [](const auto& n) { return n == 2; });
}

// With address space for only a few threads with their stacks and heaps,
// loops asking for 1024 threads still run every band, and the threads leave
// room for a picture. Exits with 0 when both hold.
void RunBandsUnderAnAddressSpaceLimit() {
    const rlim_t limit = rlim_t(MappedKilobytes()) * 1024 + (rlim_t(512) << 20);
    const rlimit address{limit, limit};
    setrlimit(RLIMIT_AS, &address);
    platform::SetThreadLimit(platform::kMaxThreadLimit);
    BandLog log(3000);
    const bool all = EveryBandRanTwice(log);
    const std::size_t pictureBytes = std::size_t(16) << 20;
    std::uint8_t* picture = platform::AllocatePixelMemory(pictureBytes);
    std::fprintf(stderr, "threads used: %zu, picture %s\n", log.threads.size(), picture ? "made" : "refused");
    std::exit(all && log.threads.size() < 1024 && picture != nullptr ? 0 : 3);
}

// In a fresh process, so that no worker exists beforehand.
TEST(ParallelDeathTest, ThreadsTheSystemRefusesMeanFewerThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunBandsUnderAnAddressSpaceLimit(), ::testing::ExitedWithCode(0), "threads used");
}

// Under a limit on the number of threads, loops asking for 1024 threads run
// every band, on no more threads than the limit lets exist. Root is not held
// to the limit, so the loops run as another user: one of this process's own,
// since the limit counts every thread of the user on the machine and other
// programs (other tests among them) may run as any named user. Exits with 0
// when both hold.
void RunBandsUnderAThreadCountLimit() {
    const auto ownUser = static_cast<uid_t>(0x7E000000u + std::uint32_t(::getpid()) % 0x10000u);
    if (::geteuid() == 0 && (::setgid(gid_t(ownUser)) != 0 || ::setuid(ownUser) != 0)) std::exit(4);
    const rlimit count{12, 12};
    if (setrlimit(RLIMIT_NPROC, &count) != 0) std::exit(5);
    platform::SetThreadLimit(platform::kMaxThreadLimit);
    BandLog log(3000);
    const bool all = EveryBandRanTwice(log);
    std::fprintf(stderr, "threads used: %zu\n", log.threads.size());
    std::fflush(stderr);
    // Without the exit handlers: a leak checker's end-of-process pass starts
    // a thread of its own, which the limit may refuse.
    std::_Exit(all && log.threads.size() <= 12 ? 0 : 3);
}

TEST(ParallelDeathTest, AThreadCountLimitMeansFewerThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunBandsUnderAThreadCountLimit(), ::testing::ExitedWithCode(0), "threads used");
}

}  // namespace
