// The request-head reader that guards the substitute's workers: where a head ends as its bytes
// trickle in, the caps, and the body length it announces.
#include "tools/driver_sim/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::sim {
namespace {

// Feeds bytes to the functions that read a request's head and compares what they make of them,
// without a socket. HeadScanner gets everything received so far after each chunk and reports
// whether the head is complete, unfinished or over a limit; its size and announced length are
// checked only once it is complete. The remaining tests cover readRequestLine, which takes what it
// can from a line cut short, and shortenedPath, which makes a path short and printable.
std::string headers(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "X-" + std::to_string(i) + ": y\r\n";
    }
    return text;
}

// Every byte on its own, as the slowest client sends it.
std::vector<std::string> bytewise(const std::string& text) {
    std::vector<std::string> chunks;
    for (char c : text) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

TEST(HeadScanner, FindsTheEndTheCapsAndTheLengthAsBytesArrive) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;  // arriving one after another
        HeadStatus status;
        // Lets most rows leave the size out; it is needed only where body bytes follow the head or
        // the row spells the size out.
        std::size_t headBytes;  // when Complete; 0: all that arrived
        bool hasLength;
        std::uint64_t length;
    };
    const std::string get = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    // The body is 13 bytes long but 12 are announced: the scanner reports the number in the header
    // and does not count what follows. The odd case and the spaces around the number must not hide
    // it.
    const std::string put = "PUT /settings HTTP/1.1\r\ncontent-LENGTH:  12 \r\n\r\n{\"version\":1}";
    // 908 bytes in all, far below 16 KiB, so only the number of headers can decide between this
    // one and the next.
    const std::string atCap = "GET / HTTP/1.1\r\n" + headers(100) + "\r\n";
    const std::string tooMany = "GET / HTTP/1.1\r\n" + headers(101) + "\r\n";
    // 17023 bytes with its line ends, against a limit of 16384; the next one has 16023 and stays
    // below it.
    const std::string big = "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n";
    const std::string fits = "GET / HTTP/1.1\r\nX: " + std::string(16000, 'a') + "\r\n\r\n";
    // An unusable length, such as 1x or one too large for 64 bits, still gives a complete head,
    // just without a length. With bare LF line ends the head is 15 + 8 + 1 = 24 bytes, and the
    // four of "body" are not part of it. An overlong request line has its own status, apart from a
    // head that grows too large after it.
    const Case cases[] = {
        {"whole in one piece", {get}, HeadStatus::Complete, 0, false, 0},
        {"one byte at a time", bytewise(get), HeadStatus::Complete, 0, false, 0},
        {"not yet ended",
         {"GET /health HTTP/1.1\r\nHost: x\r\n"},
         HeadStatus::Incomplete,
         0,
         false,
         0},
        {"split inside the end",
         {"GET / HTTP/1.1\r\n\r", "\n"},
         HeadStatus::Complete,
         18,
         false,
         0},
        {"length in any case, body after the head",
         {put},
         HeadStatus::Complete,
         put.size() - 13,
         true,
         12},
        {"first length counts",
         {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9\r\n\r\n"},
         HeadStatus::Complete,
         0,
         true,
         3},
        {"length not a number",
         {"POST /x HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"},
         HeadStatus::Complete,
         0,
         false,
         0},
        {"length beyond reason",
         {"POST /x HTTP/1.1\r\nContent-Length: 9999999999999999999999\r\n\r\n"},
         HeadStatus::Complete,
         0,
         false,
         0},
        {"bare LF lines end it too",
         {"GET / HTTP/1.1\nHost: x\n", "\nbody"},
         HeadStatus::Complete,
         24,
         false,
         0},
        {"100 header lines are fine", {atCap}, HeadStatus::Complete, 0, false, 0},
        {"101 header lines are not", {tooMany}, HeadStatus::TooManyHeaders, 0, false, 0},
        {"head just under 16 KiB", {fits}, HeadStatus::Complete, 0, false, 0},
        {"head over 16 KiB", {big}, HeadStatus::TooLarge, 0, false, 0},
        {"over 16 KiB without a newline",
         {"GET / HTTP/1.1\r\nX: " + std::string(17000, 'a')},
         HeadStatus::TooLarge,
         0,
         false,
         0},
        {"request line over 16 KiB",
         {"GET /" + std::string(17000, 'a')},
         HeadStatus::LineTooLong,
         0,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadScanner scanner;
        std::string received;
        HeadStatus status = HeadStatus::Incomplete;
        for (const std::string& chunk : c.chunks) {
            received += chunk;
            // The scanner is given all bytes so far, not just the new chunk, so an end split
            // between two chunks is still found.
            status = scanner.scan(received);
        }
        EXPECT_EQ(status, c.status);
        // Scanning the same bytes again must give the same result, for the refusals as well as for
        // a complete head.
        EXPECT_EQ(scanner.scan(received), c.status) << "a later scan changed its mind";
        if (c.status == HeadStatus::Complete) {
            EXPECT_EQ(scanner.headBytes(), c.headBytes ? c.headBytes : received.size());
            EXPECT_EQ(scanner.hasContentLength(), c.hasLength);
            EXPECT_EQ(scanner.contentLength(), c.length);
        }
    }
}

TEST(HeadScanner, TakesOtherLimits) {
    // At most 64 bytes and 2 headers. The head below has only 36 bytes, so it is the third header
    // that breaks a limit.
    HeadScanner scanner(HeadLimits{64, 2});
    EXPECT_EQ(scanner.scan("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n"),
              HeadStatus::TooManyHeaders);
    // The other way round: one header where 100 are allowed, but 83 bytes where 64 are.
    HeadScanner small(HeadLimits{64, 100});
    EXPECT_EQ(small.scan("GET / HTTP/1.1\r\nA: " + std::string(60, 'a') + "\r\n\r\n"),
              HeadStatus::TooLarge);
}

TEST(RequestLine, ReadsMethodAndPathAsFarAsTheyGo) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* method;
        const char* path;
    };
    // Without a path the method stays empty too, so HELLO is not reported as one. A line cut off
    // in the path still gives the part that arrived.
    const Case cases[] = {
        {"whole line and more", "GET /health HTTP/1.1\r\nHost: x", "GET", "/health"},
        {"query left out", "POST /x?y=1 HTTP/1.1\r\n", "POST", "/x"},
        {"line cut off in the path", "GET /cut-off", "GET", "/cut-off"},
        {"no path", "HELLO\r\n", "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestLine line = readRequestLine(c.bytes);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.path, c.path);
    }
}

TEST(ShortenedPath, CutsLongPathsAtACharacterAndMasksControls) {
    struct Case {
        const char* name;
        std::string path;
        // Counts bytes, not characters, and leaves out the dots: a path cut at 200 comes out 203
        // bytes long.
        std::size_t maxBytes;
        std::string expected;
    };
    // The path with "é" has 5 bytes. A limit of 4 would keep half of the character, so the cut
    // moves back to 3 bytes before the dots are added. Each control byte becomes one question
    // mark, DEL included, so a path cannot begin a new line where it is printed.
    const Case cases[] = {
        {"short path as it is", "/health", 200, "/health"},
        {"long path cut", std::string(300, 'a'), 200, std::string(200, 'a') + "..."},
        {"path of just the limit kept", std::string(200, 'a'), 200, std::string(200, 'a')},
        // "é" is two bytes; a cut inside it keeps neither.
        {"cut inside a character", "/ab\xc3\xa9", 4, "/ab..."},
        {"cut after a character", "/ab\xc3\xa9", 5, "/ab\xc3\xa9"},
        {"control characters masked", "/a\r\nINFO forged\x7f", 200, "/a??INFO forged?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortenedPath(c.path, c.maxBytes), c.expected);
    }
}

}  // namespace
}  // namespace vantrel::sim
