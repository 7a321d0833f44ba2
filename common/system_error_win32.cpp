#include <windows.h>

#include <cstring>
#include <string>

#include "common/system_error.h"
#include "common/utf8.h"

namespace vantrel::common {
namespace {

// FormatMessage ends its texts with a full stop and a line break, and breaks a few long ones
// into lines: one line it is, without the closing full stop.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            line.push_back(c);
        } else if (!line.empty() && line.back() != ' ') {
            line.push_back(' ');
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

// strerror_s rather than strerror, which the C runtime marks deprecated.
std::string errnoText(int code) {
    char text[256] = {};
    if (strerror_s(text, sizeof text, code) != 0 || text[0] == '\0') {
        return "error " + std::to_string(code);
    }
    return text;
}

std::string systemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (buffer != nullptr) {
        text = oneLine(encodeUtf8(std::wstring_view(buffer, length)));
        LocalFree(buffer);
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace vantrel::common
