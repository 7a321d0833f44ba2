#include <windows.h>

#include "common/utf8.h"

namespace vantrel::common {

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), units);
    }
    return out;
}

// The narrow file API takes the ANSI code page, so the name goes as wide text.
std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(utf8ToWide(text));
}

}  // namespace vantrel::common
