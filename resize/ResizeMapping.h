// Column and row mappings of the two resampling methods computed here.
//
// Nearest neighbour: target column x takes source column (x * SW) div DW and
// target row y takes source row (y * SH) div DH. Bilinear: target column x sits
// at fx = ((SW - 1) * x) / DW in the source (double precision), its block starts
// at x0 = floor(fx) and the right-hand column gets the weight
// round-half-even((fx - x0) * 2048); rows alike with SH and DH.
//
// Every product is formed in 64 bits, not only for sizes whose products fit
// 32 bits: the nearest-neighbour index is the exact quotient for any size a
// CImage can have. The bilinear position converts that product to double and
// divides in double, as the formula says; past 2^53 the conversion rounds.
#pragma once

#include <cstdint>
#include <vector>

// Nearest neighbour: the source column or row of target index i out of
// `target` when the source has `source` of them.
inline std::int32_t NearestSourceIndex(std::int64_t i, std::int32_t source, std::int32_t target) {
    return std::int32_t(i * source / target);
}

// Byte offsets within a source row, 3 x source column, one per target column.
std::vector<std::int32_t> NearestColumnOffsets(std::int32_t sourceWidth, std::int32_t targetWidth);

// One bilinear axis position: the first source index of the 2-tap block and
// the weight (0..2048) of the second.
struct BilinearTap {
    std::int32_t first = 0;
    std::int32_t weight = 0;
};
BilinearTap BilinearTapFor(std::int64_t i, std::int32_t source, std::int32_t target);

struct BilinearColumns {
    std::vector<std::int32_t> offset;  // 3 x x0, byte offset within a source row
    std::vector<std::int32_t> weight;  // weight of column x0 + 1
};
BilinearColumns BilinearColumnTable(std::int32_t sourceWidth, std::int32_t targetWidth);
