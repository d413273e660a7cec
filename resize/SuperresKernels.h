// The filter step of superres, per SIMD target (Highway's foreach_target):
// for each pixel of a row, the dot product of its bucket's filter with the
// patch of base luma around it.
#pragma once

#include <cstdint>
#include <vector>

#include "resize/SuperresWeights.h"

// The filters of one set laid out for the kernels: each filter row padded
// with zero taps to rowLanes (8, or 16 for patches wider than 8), so that a
// row of a patch is one load of rowLanes bytes, and a row of zero taps added
// to an odd number of rows, so that rows go two at a time.
struct SuperresFilterTable {
    int patch = 0;
    int rows = 0;  // patch rounded up to even
    int rowLanes = 0;
    std::vector<std::int16_t> taps;  // buckets x rows x rowLanes
    // Per bucket, whether its filter is the identity (2^bits on the centre
    // tap): its sum is then the centre pixel's times 2^bits, without the taps.
    std::vector<std::uint8_t> identity;
    int bits = 0;
};
SuperresFilterTable MakeSuperresFilterTable(const SuperresWeights& w, int set);

// sums[i] = sum over r < patch, k < patch of table[bucket i][r][k] * rows[r][i + k]
// for i < count; rows[r] (r < table.rows: the row past an odd patch is read
// and weighed 0) points at the first byte of pixel 0's patch row r and may be
// read rowLanes bytes past rows[r] + count - 1.
void SuperresFilterRowPlain(const SuperresFilterTable& table, const std::uint8_t* const* rows,
                            const std::uint16_t* buckets, std::int32_t count, std::int32_t* sums);

// For i < count, with gx = row[i + 2] - row[i], gy = below[i] - above[i]
// (the rows start one pixel left of the first column):
//   a[i] += sign gx^2, b[i] += sign gx gy, c[i] += sign gy^2, sign = +-1.
void SuperresTensorRowPlain(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below,
                            std::int32_t first, std::int32_t count, int sign, std::int32_t* a, std::int32_t* b,
                            std::int32_t* c);
// For x < count: refined[x] = clamp((sums[x] + 2^(bits - 1)) >> bits,
// min(low[x], luma[x]), max(high[x], luma[x])).
void SuperresRefineRowPlain(const std::int32_t* sums, int bits, const std::uint8_t* low, const std::uint8_t* high,
                            const std::uint8_t* luma, std::int32_t first, std::int32_t count, std::uint8_t* refined);
// For block i < count: buckets[i] = SuperresBucket(w, {a[i], b[i], c[i]}, 0)
// (SuperresBuckets.h), the tensor sums given as 32-bit values.
void SuperresBlockBucketsPlain(const SuperresWeights& w, const std::int32_t* a, const std::int32_t* b,
                               const std::int32_t* c, std::int32_t first, std::int32_t count, std::uint16_t* buckets);
// For pixel x < count and each of its 3 bytes: byte = clamp(byte + refined[x] - luma[x], 0, 255).
void SuperresApplyRowPlain(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma,
                           std::int32_t first, std::int32_t count);

struct SuperresKernels {
    // As SuperresFilterRowPlain; wide is the caller's scratch, which the kernel sizes.
    void (*filterRow)(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                      std::int32_t count, std::int32_t* sums, std::vector<std::int16_t>& wide);
    // The plain functions above from 0, in vectors.
    void (*tensorRow)(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below, std::int32_t count,
                      int sign, std::int32_t* a, std::int32_t* b, std::int32_t* c);
    void (*refineRow)(const std::int32_t* sums, int bits, const std::uint8_t* low, const std::uint8_t* high,
                      const std::uint8_t* luma, std::int32_t count, std::uint8_t* refined);
    void (*applyRow)(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma, std::int32_t count);
    void (*blockBuckets)(const SuperresWeights& w, const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                         std::int32_t count, std::uint16_t* buckets);
};

// The kernels for the best instruction set available now (tests may restrict
// the choice with hwy::SetSupportedTargetsForTest).
SuperresKernels ChosenSuperresKernels();
