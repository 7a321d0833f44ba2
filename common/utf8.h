// UTF-8 text (the driver's replies, the runtime's names) as the windows' wide text.
#pragma once

#include <string>

namespace vantrel::common {

// Decodes UTF-8 the way the Windows decoder does: well-formed sequences only (no overlong
// forms, no surrogates, nothing above U+10FFFF); each maximal invalid subsequence becomes one
// U+FFFD. UTF-16 units where wchar_t has 16 bits, code points where it has 32.
std::wstring utf8ToWide(const std::string& text);

}  // namespace vantrel::common
