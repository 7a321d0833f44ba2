// Reading an HTTP request head as its bytes arrive, before any worker is spent on it: where it
// ends, whether it stays within the caps, and how long a body follows. Once the head is whole a
// worker reads it into its parts (http_message.h) by the same rules for names and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::sim {

struct HeadLimits {
    std::size_t maxBytes = 16 * 1024;  // request line, header lines and the empty line
    std::size_t maxHeaders = 100;
};

enum class HeadStatus : std::int32_t {
    Incomplete = 0,      // the empty line that ends the head has not arrived yet
    Complete = 1,        // `headBytes` hold the whole head
    TooLarge = 2,        // more than maxBytes before the head ended (431)
    TooManyHeaders = 3,  // more than maxHeaders header lines (431)
    LineTooLong = 4,     // the request line alone is beyond maxBytes (414)
};

// Scans the bytes received so far, continuing where the last call stopped; call it again with
// the same bytes and more appended. Lines end in "\n", with or without a "\r" before it; the
// head ends at the first empty line after the request line.
class HeadScanner {
public:
    explicit HeadScanner(HeadLimits limits = {}) : limits_(limits) {}

    HeadStatus scan(std::string_view received);
    std::size_t headBytes() const { return headBytes_; }
    // The first Content-Length header's value; nothing when there is none or it is not a
    // plain number that fits in 64 bits.
    bool hasContentLength() const { return hasLength_; }
    std::uint64_t contentLength() const { return contentLength_; }
    // An HTTP/1.1 request with "Expect: 100-continue": its client holds the body back until the
    // server says to send it (or gives its final reply instead).
    bool expectsContinue() const { return http11_ && expectsContinue_; }

private:
    HeadStatus takeLine(std::string_view line);
    void readHeader(std::string_view line);

    HeadLimits limits_;
    HeadStatus status_ = HeadStatus::Incomplete;
    std::size_t scanned_ = 0;    // bytes looked at
    std::size_t lineStart_ = 0;  // where the line being received begins
    std::size_t lines_ = 0;      // complete lines, the request line included
    std::size_t headBytes_ = 0;
    bool hasLength_ = false;
    bool lengthSeen_ = false;
    std::uint64_t contentLength_ = 0;
    bool http11_ = false;
    bool expectsContinue_ = false;
};

// A Content-Length value (trimmed) is a plain run of digits; up to 18 of them it is a number,
// beyond that it is too long for any body (nothing).
bool isLengthDigits(std::string_view value);
std::optional<std::uint64_t> lengthValue(std::string_view value);

// Header names compare without regard to case.
bool sameHeaderName(std::string_view a, std::string_view b);
// A header value without the blanks and line end around it.
std::string_view trimmed(std::string_view text);

// Method and path of a request line ("GET /x?y HTTP/1.1" gives "GET" and "/x"), as far as
// they can be read; empty texts otherwise. For the log of requests refused before parsing.
struct RequestLine {
    std::string method;
    std::string path;
};
RequestLine readRequestLine(std::string_view received);

// A request path fit for a log line or an error text: at most `maxBytes` bytes (cut at a
// character boundary and marked with "..."), control characters shown as '?'.
std::string shortenedPath(std::string_view path, std::size_t maxBytes = 200);

}  // namespace vantrel::sim
