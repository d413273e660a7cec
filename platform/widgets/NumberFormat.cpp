/*
 * Formats a double by printing its exact decimal expansion and then working on the digit
 * characters alone. The pattern is reduced to two counts and a flag; the printed digits are cut at
 * the wanted decimals, rounded by hand, split again, trimmed or padded, grouped and signed.
 */
#include "platform/widgets/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace widgets {

namespace {

struct Pattern {
    int decimals = 0;
    int minIntegerDigits = 0;
    bool grouping = false;
};

// A '#' before the point counts for nothing: "##,###,##0.000" gives 3 decimals, 1 integer digit
// and grouping.
Pattern ParsePattern(std::string_view pattern) {
    Pattern parsed;
    const std::size_t point = pattern.find('.');
    const std::string_view integerPart = pattern.substr(0, point);
    for (char c : integerPart) {
        if (c == '0') ++parsed.minIntegerDigits;
        if (c == ',') parsed.grouping = true;
    }
    if (point != std::string_view::npos) {
        for (char c : pattern.substr(point + 1)) {
            if (c == '0' || c == '#') ++parsed.decimals;
        }
    }
    return parsed;
}

// Adds one unit in the last place to a string of decimal digits.
void IncrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached when no digit was below 9: "99" has become "00" and now turns into "100".
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatNumber(double value, std::string_view pattern) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    const Pattern format = ParsePattern(pattern);

    // Every double has a finite decimal expansion of at most 1074 fraction
    // digits, so this precision prints the exact value.
    constexpr int kExactFractionDigits = 1100;
    // The largest double has 309 integer digits, so the spare 400 hold them and the point.
    std::vector<char> buffer(kExactFractionDigits + 400);
    const double magnitude = std::fabs(value);
    const auto printed = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                       std::chars_format::fixed, kExactFractionDigits);
    const std::string exact(buffer.data(), printed.ptr);
    const std::size_t point = exact.find('.');
    std::string integerDigits = exact.substr(0, point);
    const std::string fraction = exact.substr(point + 1);

    // Joined without the point, so that a carry can cross it: 9.96875 to one decimal goes from
    // "99" to "100" and comes out as "10.0".
    std::string digits = integerDigits + fraction.substr(0, std::size_t(format.decimals));
    const std::string rest = fraction.substr(std::size_t(format.decimals));
    if (!rest.empty() && rest[0] >= '5') IncrementDigits(digits);  // halves and above round away from zero

    std::string integerText = digits.substr(0, digits.size() - std::size_t(format.decimals));
    const std::string decimalText = digits.substr(integerText.size());
    // Drop leading zeros down to the minimum number of integer digits.
    std::size_t firstKept = 0;
    // With a minimum of 0 the integer part may end up empty: 0.5 by "#.00" gives ".50".
    while (firstKept + 1 <= integerText.size() &&
           integerText.size() - firstKept > std::size_t(format.minIntegerDigits) && integerText[firstKept] == '0') {
        ++firstKept;
    }
    integerText = integerText.substr(firstKept);
    while (integerText.size() < std::size_t(format.minIntegerDigits)) integerText.insert(integerText.begin(), '0');

    if (format.grouping) {
        // The index is signed so that short numbers end the loop; "1234567" gets its commas at 4,
        // then at 1.
        for (std::ptrdiff_t at = std::ptrdiff_t(integerText.size()) - 3; at > 0; at -= 3)
            integerText.insert(std::size_t(at), ",");
    }
    // Judged after rounding: -0.004 to two decimals is "0.00", without a minus.
    const bool isZero = digits.find_first_not_of('0') == std::string::npos;
    std::string text = (value < 0 && !isZero) ? "-" : "";
    text += integerText;
    if (format.decimals > 0) text += "." + decimalText;
    return text;
}

}  // namespace widgets
