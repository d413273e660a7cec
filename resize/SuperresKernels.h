// The filter step of superres, per SIMD target (Highway's foreach_target):
// for each pixel of a row, the dot product of its bucket's filter with the
// patch of base luma around it.
#pragma once

#include <cstdint>
#include <vector>

#include "resize/SuperresWeights.h"

// The filters of one set laid out for the kernels: each filter row padded
// with zero taps to rowLanes (8, or 16 for patches wider than 8), so that a
// row of a patch is one load of rowLanes bytes.
struct SuperresFilterTable {
    int patch = 0;
    int rowLanes = 0;
    std::vector<std::int16_t> taps;  // buckets x patch x rowLanes
};
SuperresFilterTable MakeSuperresFilterTable(const SuperresWeights& w, int set);

// sums[i] = sum over r < patch, k < patch of table[bucket i][r][k] * rows[r][i + k]
// for i < count; rows[r] points at the first byte of pixel 0's patch row r and
// may be read rowLanes bytes past rows[r] + count - 1.
void SuperresFilterRowPlain(const SuperresFilterTable& table, const std::uint8_t* const* rows,
                            const std::uint16_t* buckets, std::int32_t count, std::int32_t* sums);

struct SuperresKernels {
    void (*filterRow)(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                      std::int32_t count, std::int32_t* sums);
};

// The kernels for the best instruction set available now (tests may restrict
// the choice with hwy::SetSupportedTargetsForTest).
SuperresKernels ChosenSuperresKernels();
