// Plain-text pieces the tools share: a list joined with commas, placeholders filled in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::common {

// "a, b, c"; empty for no items.
inline std::string joinedWithCommas(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// Puts `value` in place of every `placeholder` (such as "{port}") in `text`. What a value brings
// is never searched again, so a value that holds the placeholder is taken as it is.
inline void fillPlaceholder(std::string& text, std::string_view placeholder,
                            std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace vantrel::common
