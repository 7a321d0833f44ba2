// UTF-8 decoding checked against a table-driven decoder written apart from it: the same code
// points and replacement characters for every input, and none at all for valid UTF-8 other
// than the U+FFFD it encodes itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utf8.h"
#include "fuzz/fuzz_check.h"

namespace {

using vantrel::fuzz::check;

struct ByteRange {
    std::uint8_t low;
    std::uint8_t high;
};

// The well-formed byte sequences of UTF-8, one row per lead byte range.
struct Form {
    int length;
    ByteRange bytes[4];
};

constexpr Form kForms[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};

// Decodes by the table: a whole well-formed sequence is its code point; otherwise the longest
// start of one (at least one byte) is one U+FFFD.
std::u32string referenceDecode(const std::uint8_t* data, std::size_t size, bool& valid) {
    std::u32string out;
    valid = true;
    std::size_t i = 0;
    while (i < size) {
        int longestStart = 1;
        int whole = 0;
        for (const Form& form : kForms) {
            int matched = 0;
            while (matched < form.length && i + matched < size &&
                   data[i + matched] >= form.bytes[matched].low &&
                   data[i + matched] <= form.bytes[matched].high) {
                ++matched;
            }
            if (matched == form.length) {
                whole = form.length;
            } else if (matched > longestStart) {
                longestStart = matched;
            }
        }
        if (whole == 0) {
            valid = false;
            out.push_back(0xFFFD);
            i += static_cast<std::size_t>(longestStart);
            continue;
        }
        char32_t codePoint = data[i] & kLeadBits[whole];
        for (int k = 1; k < whole; ++k) {
            codePoint = (codePoint << 6) | (data[i + k] & 0x3F);
        }
        out.push_back(codePoint);
        i += static_cast<std::size_t>(whole);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(sizeof(wchar_t) == 4, "the target runs where wchar_t holds a code point");
    const std::wstring wide =
        vantrel::common::utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    bool valid = false;
    const std::u32string expected = referenceDecode(data, size, valid);
    check(wide.size() == expected.size(), "as many units as the decoding rule gives");
    std::size_t replacements = 0;
    std::size_t encodedReplacements = 0;  // U+FFFD written in the input itself
    for (std::size_t i = 0; i < wide.size(); ++i) {
        check(static_cast<char32_t>(wide[i]) == expected[i], "the same code points");
        replacements += wide[i] == 0xFFFD ? 1 : 0;
    }
    for (std::size_t i = 0; i + 2 < size; ++i) {
        encodedReplacements += data[i] == 0xEF && data[i + 1] == 0xBF && data[i + 2] == 0xBD;
    }
    if (valid) {
        check(replacements == encodedReplacements, "valid UTF-8 gives no U+FFFD of its own");
    }
    return 0;
}
