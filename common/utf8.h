// UTF-8 to and from wide text (UTF-32 where wchar_t has 32 bits, UTF-16 where it has 16).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::common {

// Put in place of whatever cannot be decoded or encoded.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes as the Windows decoder does: well-formed sequences only (no overlong forms, no
// surrogates, nothing above U+10FFFF); each maximal invalid subsequence becomes one U+FFFD.
std::wstring decodeUtf8(std::string_view text);

// True when the text is well-formed UTF-8 by the same rules (what a JSON writer accepts).
bool isValidUtf8(std::string_view text);

// Encodes wide text; a unit that is no Unicode scalar value (a lone surrogate, a value above
// U+10FFFF) becomes U+FFFD. Where wchar_t has 16 bits a surrogate pair is one code point.
std::string encodeUtf8(std::wstring_view text);

// The windows' wide text of a UTF-8 text: the system's decoder on Windows, decodeUtf8 elsewhere
// (which follows it).
std::wstring utf8ToWide(const std::string& text);

// The file system path named by a UTF-8 text, for opening files whose names come from the
// command line: on Windows through utf8ToWide (the narrow file API there takes the ANSI code
// page, and what cannot be decoded becomes U+FFFD), elsewhere the bytes unchanged.
std::filesystem::path utf8Path(const std::string& text);

}  // namespace vantrel::common
