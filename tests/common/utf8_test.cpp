/*
 * Checks the conversions between UTF-8 and wide text, the validity test that follows the same
 * decoding rules, and the making of a path from UTF-8 text. Input that cannot be converted gives
 * U+FFFD instead of an error, so the tables pin down how many replacements appear and where. The
 * expected wide texts hold for 16-bit and 32-bit wchar_t alike, except where a test asks for its
 * size.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vantrel::common {
namespace {

// Each rule of the decoder, as Windows' own decoder applies them: one U+FFFD per maximal
// invalid subsequence.
TEST(Utf8ToWide, DecodesLikeTheWindowsDecoder) {
    struct Case {
        const char* name;
        // A std::string rather than a pointer, so that a case can contain a NUL byte by giving its
        // length.
        std::string input;
        std::wstring expected;
    };
    // A replacement covers the longest start of a sequence that could still have become valid. E2
    // 97 only lacks its third byte, so it counts once. E0 80 AF fails at the second byte, as 80
    // may not follow E0: E0 is replaced alone, then 80 and AF as stray bytes, three in all.
    const Case cases[] = {
        {"empty", "", L""},
        {"ascii", "Tap OK", L"Tap OK"},
        {"two-byte character is one unit", "\xC3\xA9", L"\u00E9"},
        {"three-byte character", "[\xE2\x97\x8F]", L"[\u25CF]"},
        {"four-byte character", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"embedded nul is kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
        {"byte never used", "\xFF\xFE", L"\uFFFD\uFFFD"},
        {"truncated sequence is one replacement", "\xE2\x97", L"\uFFFD"},
        {"broken sequence keeps the next character",
         "\xE2\x97"
         "A",
         L"\uFFFDA"},
        {"truncated four-byte sequence", "x\xF0\x9F\x98", L"x\uFFFD"},
        {"overlong two bytes", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above Unicode", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"last code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToWide(c.input), c.expected);
    }
}

TEST(EncodeUtf8, WritesEachCodePointAndReplacesWhatIsNone) {
    struct Case {
        const char* name;
        std::wstring input;
        std::string expected;
    };
    // The boundary cases sit on the last value of each length, where an off-by-one would pick the
    // wrong number of bytes. The lone surrogates are built from numbers because a string literal
    // may not name them.
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"Tap OK", "Tap OK"},
        {"embedded nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {"two bytes", L"\u00E9", "\xC3\xA9"},
        {"last of two bytes", L"\u07FF", "\xDF\xBF"},
        {"three bytes", L"\u25CF", "\xE2\x97\x8F"},
        {"last of three bytes", L"\uFFFF", "\xEF\xBF\xBF"},
        {"four bytes", L"\U0001F680", "\xF0\x9F\x9A\x80"},
        {"last code point", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {"lone low surrogate", std::wstring(1, static_cast<wchar_t>(0xDFFF)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeUtf8(c.input), c.expected);
    }
    // Only a wchar_t of 32 bits can hold a value past U+10FFFF; in 16 bits it would be cut to
    // another character.
    if constexpr (sizeof(wchar_t) >= 4) {
        EXPECT_EQ(encodeUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    }
}

TEST(Utf8, DecodingThenEncodingGivesValidTextBack) {
    // Contains characters of one, two, three and four bytes, so each length makes the trip in both
    // directions.
    const std::string text = "Tap \xE2\x80\x94 \xC3\xBC \xF0\x9F\x98\x80 [\xE2\x97\x8F]";
    EXPECT_EQ(encodeUtf8(decodeUtf8(text)), text);
    // Invalid input comes back with one U+FFFD per maximal invalid subsequence.
    EXPECT_EQ(encodeUtf8(decodeUtf8("a\xE2\x97z\xFF")), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
    // With a 16-bit wchar_t the character needs a surrogate pair, hence two units.
    EXPECT_EQ(decodeUtf8("\xF0\x9F\x9A\x80").size(), sizeof(wchar_t) >= 4 ? 1U : 2U);
}

// Validity follows the decoder: well-formed sequences only.
TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    struct Case {
        const char* name;
        std::string input;
        bool valid;
    };
    // A properly encoded U+FFFD is valid input. Validity therefore cannot be judged by looking for
    // U+FFFD in the decoded text, since it appears there for good and bad input alike.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with nul", std::string("a\0b", 3), true},
        {"every length", "\xC3\xA9 \xE2\x97\x8F \xF0\x9F\x9A\x80 \xF4\x8F\xBF\xBF", true},
        {"U+FFFD written out", "\xEF\xBF\xBD", true},
        {"stray continuation", "a\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x97", false},
        {"never a lead", "\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.input), c.valid);
    }
}

// A file made through utf8Path carries the name the UTF-8 text spells, outside any code page.
TEST(Utf8Path, NamesTheFileTheTextSpells) {
    const std::string name =
        "vantrel-\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE-"
        "\xE6\x97\xA5\xE6\x9C\xAC";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vantrel-utf8-path-" + std::to_string(std::random_device{}()));  // apart from other runs
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is created and closed by the end of this statement,
    // before the folder is listed.
    std::ofstream(utf8Path(folder.u8string() + "/" + name)) << "x";
    std::vector<std::string> names;
    // Lists the folder instead of asking whether the path exists: a wrongly converted name would
    // be found again through the same wrong conversion.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().u8string());
    }
    // Removed before the check, so the folder is gone even when the names differ.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(names, std::vector<std::string>{name});
    // Text that is not UTF-8 still names some path rather than failing.
    EXPECT_FALSE(utf8Path("a\xFF").empty());
}

}  // namespace
}  // namespace vantrel::common
