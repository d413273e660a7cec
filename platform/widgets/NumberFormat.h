// Number formatting by pattern, as in "##0.00" or "##,###,##0.000".
//
// The count of '0' and '#' after the '.' gives the number of decimals; the
// count of '0' before it the minimum number of integer digits; a ',' anywhere
// before the '.' groups the integer digits by threes. The grouping separator
// is always "," and the decimal separator always ".", whatever the locale.
// The value is rounded to the decimals from its exact binary value, halves
// away from zero, so the digits never depend on an intermediate rounding.
#pragma once

#include <string>
#include <string_view>

namespace widgets {

// Infinities and NaN have no digits and give "Infinity", "-Infinity" and "NaN".
std::string FormatNumber(double value, std::string_view pattern);

}  // namespace widgets
