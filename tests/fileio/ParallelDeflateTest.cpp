// The deflate stream handed on in parts as they are ready: in order, joined
// into the one zlib stream of the data, the same at every thread count, no
// piece compressed more than a few per thread ahead of the last one handed
// on, and stopped when the consumer fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fileio/ParallelDeflate.h"

namespace {

using fileio::DeflateInPieces;
using fileio::kPiecesAheadPerThread;

constexpr std::size_t kPieceLength = 1000;

// Bytes that compress a little: a slow ramp with a pseudo-random low bit.
std::vector<std::uint8_t> Data(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    std::uint32_t noise = 2463534242u;
    for (std::size_t i = 0; i < length; ++i) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        data[i] = std::uint8_t((i / 97) * 3 + (noise & 3));
    }
    return data;
}

// Cuts `data` into pieces of kPieceLength and counts the pieces produced.
struct Producer {
    const std::vector<std::uint8_t>& data;
    std::atomic<std::size_t> produced{0};

    std::size_t Count() const { return (data.size() + kPieceLength - 1) / kPieceLength; }
    fileio::PieceProducer Function() {
        return [this](std::size_t index, std::vector<std::uint8_t>& bytes) {
            ++produced;
            const std::size_t first = index * kPieceLength;
            const std::size_t end = std::min(first + kPieceLength, data.size());
            const std::size_t from = first - std::min(first, fileio::kDeflateWindow);
            bytes.assign(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(end));
            return first - from;
        };
    }
};

struct Consumed {
    std::vector<std::vector<std::uint8_t>> parts;
    std::vector<std::size_t> producedBefore;  // pieces produced when each part arrived
};

Consumed Deflate(const std::vector<std::uint8_t>& data, int level, int threads) {
    Producer producer{data};
    Consumed consumed;
    std::mutex once;  // held by each call: a second call at the same time finds it taken
    const bool ok = DeflateInPieces(producer.Count(), producer.Function(), level, threads,
                                    [&](const std::uint8_t* part, std::size_t size) {
                                        std::unique_lock lock(once, std::try_to_lock);
                                        EXPECT_TRUE(lock.owns_lock()) << "two parts handed on at once";
                                        consumed.parts.emplace_back(part, part + size);
                                        consumed.producedBefore.push_back(producer.produced);
                                        return true;
                                    });
    EXPECT_TRUE(ok);
    return consumed;
}

std::vector<std::uint8_t> Joined(const Consumed& consumed) {
    std::vector<std::uint8_t> stream;
    for (const auto& part : consumed.parts) stream.insert(stream.end(), part.begin(), part.end());
    return stream;
}

TEST(DeflateInPieces, PartsJoinIntoTheDataAtEveryThreadCount) {
    const std::vector<std::uint8_t> data = Data(257 * kPieceLength + 123);
    for (int level : {0, 1, 6, 9}) {
        const Consumed one = Deflate(data, level, 1);
        // The zlib header, one part per piece, the adler32.
        ASSERT_EQ(one.parts.size(), 258u + 2u) << level;
        EXPECT_EQ(one.parts.front().size(), 2u);
        EXPECT_EQ(one.parts.back().size(), 4u);
        const std::vector<std::uint8_t> stream = Joined(one);
        std::vector<std::uint8_t> inflated(data.size() + 1);
        uLongf length = uLongf(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), uLong(stream.size())), Z_OK) << level;
        inflated.resize(length);
        EXPECT_EQ(inflated, data) << level;
        for (int threads : {2, 3, 8, 0}) EXPECT_EQ(Deflate(data, level, threads).parts, one.parts) << threads;
    }
}

// Part k + 1 is piece k: when it is handed on, pieces up to k have been made
// and at most kPiecesAheadPerThread per thread beyond the ones handed on.
TEST(DeflateInPieces, HandsEachPieceOnBeforeMakingMoreThanAFewAhead) {
    const std::vector<std::uint8_t> data = Data(400 * kPieceLength);
    for (int threads : {1, 2, 4, 8}) {
        const Consumed consumed = Deflate(data, 6, threads);
        ASSERT_EQ(consumed.parts.size(), 402u);
        EXPECT_EQ(consumed.producedBefore.front(), 0u) << "the header goes before any piece is made";
        for (std::size_t k = 0; k < 400; ++k) {
            const std::size_t produced = consumed.producedBefore[k + 1];
            EXPECT_GE(produced, k + 1) << threads;
            EXPECT_LE(produced, k + kPiecesAheadPerThread * std::size_t(threads)) << threads << ", piece " << k;
        }
    }
}

TEST(DeflateInPieces, StopsWhenTheConsumerFails) {
    const std::vector<std::uint8_t> data = Data(400 * kPieceLength);
    for (int threads : {1, 4}) {
        Producer producer{data};
        std::size_t calls = 0;
        const bool ok = DeflateInPieces(producer.Count(), producer.Function(), 6, threads,
                                        [&](const std::uint8_t*, std::size_t) { return ++calls < 5; });
        EXPECT_FALSE(ok);
        EXPECT_EQ(calls, 5u) << threads;
        EXPECT_LE(producer.produced, 4 + kPiecesAheadPerThread * std::size_t(threads)) << threads;
    }
}

TEST(DeflateInPieces, ALevelZlibRefusesHandsOnNothing) {
    const std::vector<std::uint8_t> data = Data(10 * kPieceLength);
    Producer producer{data};
    std::size_t calls = 0;
    EXPECT_FALSE(DeflateInPieces(producer.Count(), producer.Function(), 10, 2, [&](const std::uint8_t*, std::size_t) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(producer.produced, 0u);
}

}  // namespace
