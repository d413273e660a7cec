// The learned filters of the superres method, and their file.
//
// A superres enlargement first enlarges by lanczos3 to twice the size (the
// base), then replaces each base pixel's luma by one small filter over the
// base's luma around it. The filter is chosen by the pixel's bucket: the
// angle, strength and coherence of the base's local gradients (an integer
// structure tensor, see SuperresBuckets.h) and the pixel's phase in the
// doubled grid (column and row parity). The trainer (train/) writes the
// filters; the runtime only reads them, checks them and refuses any file that
// does not match.
//
// File layout, all numbers little-endian:
//   "ISRW"                                 4 bytes
//   u32 version (kSuperresWeightsVersion)
//   u32 patch (odd, 3 .. 11), u32 window radius (1 .. 4)
//   u32 angles (1 .. 64), u32 strengths (1 .. 8), u32 coherences (1 .. 8)
//   u32 sets (1 .. 4): filter sets, the first for the first x2 stage,
//       the last also for every later stage
//   u32 weight bits B (6 .. 14): every filter's taps sum to exactly 2^B
//   angles x (i32 x, i32 y): the angle boundaries, direction vectors of the
//       doubled angle, in increasing angle in [0, 2 pi)
//   (strengths - 1) x i64: trace thresholds, non-decreasing
//   (coherences - 1) x i64: coherence thresholds q (0 .. 1024), non-decreasing
//   sets x buckets x patch x patch i16 taps, rows top to bottom, buckets as
//       SuperresBucketIndex numbers them
//   u64 FNV-1a (64-bit) of every byte before it
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

constexpr std::uint32_t kSuperresWeightsVersion = 1;
// Column parity x row parity of the doubled grid.
constexpr int kSuperresPhases = 4;
// Coherence thresholds are fractions of this.
constexpr std::int64_t kSuperresCoherenceScale = 1024;

struct SuperresWeights {
    int patch = 0;
    int windowRadius = 0;
    int angles = 0, strengths = 0, coherences = 0;
    int sets = 0;
    int weightBits = 0;
    std::vector<std::array<std::int32_t, 2>> angleBoundaries;
    std::vector<std::int64_t> strengthThresholds;
    std::vector<std::int64_t> coherenceThresholds;
    std::vector<std::int16_t> taps;

    int Buckets() const { return angles * strengths * coherences * kSuperresPhases; }
    int Taps() const { return patch * patch; }
    const std::int16_t* Filter(int set, int bucket) const {
        return taps.data() + (std::size_t(set) * std::size_t(Buckets()) + std::size_t(bucket)) * std::size_t(Taps());
    }
};

// Raised by the superres method when its weights are missing or damaged; the
// message names the method and what is wrong.
class SuperresUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The weights in `bytes`, or nothing with `error` saying what does not match.
std::optional<SuperresWeights> ParseSuperresWeights(std::span<const std::uint8_t> bytes, std::string& error);
// The file's bytes for `weights` (the trainer writes these).
std::vector<std::uint8_t> SerializeSuperresWeights(const SuperresWeights& weights);
std::uint64_t SuperresChecksum(std::span<const std::uint8_t> bytes);

// The weights the method uses: those built into the program, or the file
// that IMGSCALE_SUPERRES_WEIGHTS names when it is set. Read and checked once;
// raises SuperresUnavailable (every call) when they are missing or damaged.
const SuperresWeights& ActiveSuperresWeights();
// The built-in file's bytes (empty when the build found none).
std::span<const std::uint8_t> BuiltInSuperresWeights();
