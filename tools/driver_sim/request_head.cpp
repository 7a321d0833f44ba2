/*
 * Follows a growing receive buffer line by line until the request head ends or breaks a cap,
 * noting the HTTP version, Content-Length and Expect on the way. scan() cuts the lines, takeLine()
 * counts and sorts them, and readHeader() picks out the headers that matter. Offsets count from
 * the start of the buffer, so each call needs the earlier bytes too, and a status other than
 * Incomplete is final.
 */
#include "tools/driver_sim/request_head.h"

#include <algorithm>
#include <cctype>

namespace vantrel::sim {
namespace {

constexpr std::size_t kMaxLengthDigits = 18;  // below 2^63, so the number always fits

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// are needed since std::tolower is undefined for negative values.
bool sameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  5\r\n" both searches stop at index 2, which gives substr(2, 1), "5".
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

HeadStatus HeadScanner::scan(std::string_view received) {
    while (status_ == HeadStatus::Incomplete && scanned_ < received.size()) {
        const auto newline = received.find('\n', scanned_);
        if (newline == std::string_view::npos) {
            // Only scanned_ moves on; lineStart_ stays, so "Ho" followed later by "st: x\n"
            // reaches takeLine() as one line.
            scanned_ = received.size();
            break;
        }
        scanned_ = newline + 1;
        if (scanned_ > limits_.maxBytes) {
            break;  // the line that ends past the cap is refused below
        }
        status_ = takeLine(received.substr(lineStart_, scanned_ - lineStart_));
        lineStart_ = scanned_;
    }
    // This also catches an unfinished line that has outgrown the cap. No complete line so far
    // means the request line itself is too long.
    if (status_ == HeadStatus::Incomplete && scanned_ > limits_.maxBytes) {
        status_ = lines_ == 0 ? HeadStatus::LineTooLong : HeadStatus::TooLarge;
    }
    return status_;
}

HeadStatus HeadScanner::takeLine(std::string_view line) {
    ++lines_;
    // Tested before the header count, so with maxHeaders 100 a head of exactly 100 headers still
    // completes; another header line makes lines_ 102 and is refused. An empty first line counts
    // as the request line, not as the end.
    if (lines_ > 1 && (line == "\r\n" || line == "\n")) {
        headBytes_ = lineStart_ + line.size();
        return HeadStatus::Complete;
    }
    if (lines_ > 1 + limits_.maxHeaders) {
        return HeadStatus::TooManyHeaders;
    }
    if (lines_ == 1) {
        constexpr std::string_view kVersion = "HTTP/1.1";
        const std::string_view requestLine = trimmed(line);
        http11_ = requestLine.size() >= kVersion.size() &&
                  requestLine.substr(requestLine.size() - kVersion.size()) == kVersion;
    } else {
        readHeader(line);
    }
    return HeadStatus::Incomplete;
}

void HeadScanner::readHeader(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = trimmed(line.substr(0, colon));
    if (sameHeaderName(name, "expect")) {
        // A later Expect header overrides an earlier one.
        expectsContinue_ = sameHeaderName(trimmed(line.substr(colon + 1)), "100-continue");
        return;
    }
    if (lengthSeen_ || !sameHeaderName(name, "content-length")) {
        return;
    }
    // Set even when the value turns out unreadable, so a later Content-Length cannot take the
    // place of the first.
    lengthSeen_ = true;
    const std::optional<std::uint64_t> length = lengthValue(trimmed(line.substr(colon + 1)));
    hasLength_ = length.has_value();
    contentLength_ = length.value_or(0);
}

bool isLengthDigits(std::string_view value) {
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> lengthValue(std::string_view value) {
    // The digit cap is checked before the loop, which therefore cannot overflow. Leading zeros
    // count towards it.
    if (value.size() > kMaxLengthDigits || !isLengthDigits(value)) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (const char c : value) {
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return length;
}

RequestLine readRequestLine(std::string_view received) {
    // Without a line end yet, find_first_of gives npos and the whole text is taken as the line.
    const std::string_view line = received.substr(0, received.find_first_of("\r\n"));
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return {};
    }
    const std::string_view target = line.substr(space + 1);
    return RequestLine{std::string(line.substr(0, space)),
                       std::string(target.substr(0, target.find_first_of(" ?")))};
}

std::string shortenedPath(std::string_view path, std::size_t maxBytes) {
    std::string text(path);
    if (text.size() > maxBytes) {
        std::size_t cut = maxBytes;
        // Steps back to the start of a UTF-8 character: with a two-byte one at bytes 199 and 200
        // and a limit of 200, the cut moves to 199.
        while (cut > 0 && isContinuationByte(text[cut])) {
            --cut;
        }
        text.resize(cut);
        text += "...";
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

}  // namespace vantrel::sim
