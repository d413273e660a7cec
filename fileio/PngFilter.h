// PNG row filtering for 8-bit rows of 1 to 4 bytes per pixel (3 for RGB).
//
// A filtered row is one filter-type byte followed by the row's bytes, each
// replaced by its difference to a prediction from the byte to its left (a
// pixel back), the byte above, or both. The first row's "above" is all zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fileio::png {

enum class RowFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

constexpr std::size_t kBytesPerPixel = 3;

// Writes the filter byte and `rowBytes` filtered bytes to `out`.
void FilterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
               std::uint8_t* out, std::size_t bytesPerPixel = kBytesPerPixel);

// Filters the row with each of the five filters and keeps, in `out`, the one
// whose bytes, read as signed, have the smallest sum of magnitudes: a fixed
// heuristic that deflate rewards well on photographs and drawings alike. Ties
// go to the lower filter type. `scratch` holds rowBytes + 1 bytes.
RowFilter FilterRowAdaptive(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes, std::uint8_t* out,
                            std::uint8_t* scratch, std::size_t bytesPerPixel = kBytesPerPixel);

}  // namespace fileio::png
