// The row filters against a plain rendering of their definitions: the same
// bytes for every filter, and the same choice by the adaptive heuristic, for
// row lengths from one pixel past the length of the early-exit runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "fileio/PngFilter.h"

namespace {

using fileio::png::RowFilter;
using Row = std::vector<std::uint8_t>;

const RowFilter kFilters[] = {RowFilter::None, RowFilter::Sub, RowFilter::Up, RowFilter::Average, RowFilter::Paeth};

// Byte i of the row with its neighbours as the format defines them: a to the
// left (3 bytes back), b above, c above the left one, 0 where there is none.
std::uint8_t Predict(RowFilter filter, int a, int b, int c) {
    switch (filter) {
        case RowFilter::None: return 0;
        case RowFilter::Sub: return std::uint8_t(a);
        case RowFilter::Up: return std::uint8_t(b);
        case RowFilter::Average: return std::uint8_t((a + b) / 2);
        case RowFilter::Paeth:
        default: {
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            if (pa <= pb && pa <= pc) return std::uint8_t(a);
            if (pb <= pc) return std::uint8_t(b);
            return std::uint8_t(c);
        }
    }
}

Row ReferenceFilter(RowFilter filter, const Row& row, const Row& above) {
    Row out = {std::uint8_t(filter)};
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= 3 ? row[i - 3] : 0;
        const int c = i >= 3 ? above[i - 3] : 0;
        out.push_back(std::uint8_t(row[i] - Predict(filter, a, above[i], c)));
    }
    return out;
}

// The smallest sum of the filtered bytes taken as signed; the first on ties.
Row ReferenceAdaptive(const Row& row, const Row& above) {
    Row best;
    long bestSum = -1;
    for (RowFilter filter : kFilters) {
        const Row filtered = ReferenceFilter(filter, row, above);
        long sum = 0;
        for (std::size_t i = 1; i < filtered.size(); ++i) sum += std::abs(int(std::int8_t(filtered[i])));
        if (bestSum < 0 || sum < bestSum) {
            bestSum = sum;
            best = filtered;
        }
    }
    return best;
}

TEST(PngFilter, MatchesThePlainDefinitions) {
    std::mt19937 random(5);
    std::vector<std::size_t> pixels;
    for (std::size_t n = 1; n <= 40; ++n) pixels.push_back(n);
    for (std::size_t n : {170u, 171u, 172u, 341u, 342u, 343u, 1000u}) pixels.push_back(n);  // around the 512-byte runs
    for (std::size_t width : pixels) {
        const std::size_t bytes = 3 * width;
        // Noise, small steps (where the filters compete closely) and flat rows.
        for (int kind = 0; kind < 3; ++kind) {
            Row row(bytes), above(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                if (kind == 0) {
                    row[i] = std::uint8_t(random());
                    above[i] = std::uint8_t(random());
                } else if (kind == 1) {
                    above[i] = std::uint8_t(100 + random() % 5 + i / 7);
                    row[i] = std::uint8_t(above[i] + random() % 3 - 1);
                } else {
                    row[i] = std::uint8_t(200 + (i % 3));
                    above[i] = std::uint8_t(random() % 2 ? 200 : 60);
                }
            }
            SCOPED_TRACE(testing::Message() << width << " pixels, kind " << kind);
            for (RowFilter filter : kFilters) {
                Row out(bytes + 1);
                fileio::png::FilterRow(filter, row.data(), above.data(), bytes, out.data());
                EXPECT_EQ(out, ReferenceFilter(filter, row, above)) << "filter " << int(filter);
            }
            Row out(bytes + 1), scratch(bytes + 1);
            const RowFilter chosen =
                fileio::png::FilterRowAdaptive(row.data(), above.data(), bytes, out.data(), scratch.data());
            const Row expected = ReferenceAdaptive(row, above);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(std::uint8_t(chosen), expected[0]);
        }
    }
}

}  // namespace
