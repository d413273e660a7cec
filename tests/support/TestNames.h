// Pieces of readable names for parameterised test cases, such as
// "Pattern_XX0_00_of_12_5" or "Step_minus30": GoogleTest allows only letters,
// digits and underscores in a name.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

// Letters and digits kept, a minus sign spelt "minus", anything else '_'
// ('#' becomes 'X', so that a number pattern stays readable).
inline std::string TestNamePart(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (c == '-') {
            name += "minus";
        } else {
            name += c == '#' ? 'X' : '_';
        }
    }
    return name;
}

// A number with up to twelve significant digits: 12.5 gives "12_5".
inline std::string TestNamePart(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    return TestNamePart(std::string_view(text));
}
