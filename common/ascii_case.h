// ASCII letters compared without their case, as HTTP compares header names: no locale, no
// copies of either text.
#pragma once

#include <algorithm>
#include <string_view>

namespace vantrel::common {

constexpr unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return asciiLower(x) == asciiLower(y);
    });
}

inline bool lessIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return asciiLower(x) < asciiLower(y); });
}

}  // namespace vantrel::common
