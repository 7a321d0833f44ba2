/*
 * Converts between UTF-8 and wide text and checks UTF-8 for well-formedness. Decoding and checking
 * both step through the text with decodeAt, which reads one sequence and says where the next
 * begins, so they accept the same input; decodeUtf8 goes on after a bad sequence, while
 * isValidUtf8 stops there. Encoding joins surrogate pairs where wide units have 16 bits and leaves
 * replacing bad values to appendUtf8.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vantrel::common {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) < 4;

bool isSurrogate(char32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

void appendWide(std::wstring& out, char32_t codePoint) {
    if (!kWideIsUtf16 || codePoint < 0x10000) {
        out.push_back(static_cast<wchar_t>(codePoint));
        return;
    }
    // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    const char32_t v = codePoint - 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t v) {
    // Replaced before the length is chosen, so a bad value goes out as the three bytes EF BF BD.
    if (v > 0x10FFFF || isSurrogate(v)) {
        v = kReplacementCharacter;
    }
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (v >> 6)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (v >> 12)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (v >> 18)));
        out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
}

// How a sequence that begins with `lead` goes on: its trailing bytes, the bits the lead carries
// and the allowed range of the first trailing byte (which rules out overlong forms, surrogates
// and values above U+10FFFF). No trailing bytes: `lead` starts no sequence.
struct SequenceStart {
    int trailing = 0;
    char32_t bits = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

SequenceStart sequenceStart(unsigned char lead) {
    // C0 and C1 are left out: they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, static_cast<char32_t>(lead & 0x1F)};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 80 would be overlong and ED A0 would begin a surrogate, so these two leads narrow the
        // range.
        return {2, static_cast<char32_t>(lead & 0x0F),
                static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    }
    // F4 90 would already be 0x110000, hence the 0x8F limit and no lead above F4.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {3, static_cast<char32_t>(lead & 0x07),
                static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// The code point of the sequence at `i`, and where the next one begins; U+FFFD, with `next`
// at the byte that broke it, for a maximal invalid subsequence.
struct Decoded {
    char32_t codePoint = kReplacementCharacter;
    bool valid = false;
    std::size_t next = 0;
};

Decoded decodeAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        return {lead, true, i + 1};
    }
    const SequenceStart start = sequenceStart(lead);
    char32_t codePoint = start.bits;
    std::size_t j = i + 1;
    for (int k = 0; k < start.trailing; ++k, ++j) {
        const unsigned char lo = k == 0 ? start.low : 0x80;
        const unsigned char hi = k == 0 ? start.high : 0xBF;
        const auto byte = j < text.size() ? static_cast<unsigned char>(text[j]) : 0;
        if (j >= text.size() || byte < lo || byte > hi) {
            // The byte at j is not consumed, as it may begin a sequence itself: E2 82 41 gives one
            // U+FFFD, then "A".
            return {kReplacementCharacter, false, j};
        }
        // Each trailing byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The loop did not run, so j is i + 1: one byte is skipped and the callers' loops still
    // advance.
    if (start.trailing == 0) {
        return {kReplacementCharacter, false, j};
    }
    return {codePoint, true, j};
}

}  // namespace

std::wstring decodeUtf8(std::string_view text) {
    std::wstring out;
    // Enough for any input, since no sequence gives more wide units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded decoded = decodeAt(text, i);
        appendWide(out, decoded.codePoint);
        i = decoded.next;
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    // ASCII, the common case, eight bytes at a time.
    std::size_t start = 0;
    for (std::uint64_t word = 0; start + sizeof word <= text.size(); start += sizeof word) {
        std::memcpy(&word, text.data() + start, sizeof word);
        // A set top bit marks a non-ASCII byte. The slow loop restarts at this word's first byte,
        // a sequence boundary because everything before it was ASCII.
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
    }
    for (std::size_t i = start; i < text.size();) {
        const Decoded decoded = decodeAt(text, i);
        if (!decoded.valid) {
            return false;
        }
        i = decoded.next;
    }
    return true;
}

std::string encodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto value = static_cast<char32_t>(text[i]);
        if constexpr (kWideIsUtf16) {
            value &= 0xFFFF;
            const bool pair = value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() &&
                              (text[i + 1] & 0xFC00) == 0xDC00;
            if (pair) {
                // Takes the low half too, so the loop does not see it again: D83D DE00 gives
                // 0x10000 + 0xF400 + 0x200 = U+1F600.
                value = 0x10000 + ((value - 0xD800) << 10) + (text[++i] & 0x3FF);
            }
        }
        appendUtf8(out, value);
    }
    return out;
}

}  // namespace vantrel::common
