#include "common/utf8.h"

namespace vantrel::common {

std::wstring utf8ToWide(const std::string& text) {
    return decodeUtf8(text);
}

// The file API takes the bytes as they are.
std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(text);
}

}  // namespace vantrel::common
