#include <windows.h>

#include <string>

#include "common/utf8.h"
#include "steamvr/driver/environment.h"

namespace vantrel::steamvr {

// The wide call, so that a value outside the ANSI code page (a path, say) arrives whole.
std::string environmentVariable(const char* name) {
    const std::wstring wideName = common::utf8ToWide(name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return common::encodeUtf8(value);
}

}  // namespace vantrel::steamvr
