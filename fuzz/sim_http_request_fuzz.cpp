// The substitute's reading of what a client sends, before any route sees it: the head scanner
// finds the same end however the bytes trickle in, the parser and the scanner agree on the body's
// length, a refused head leaves nothing half-read, and a reply's length header counts its body.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/driver_sim/http_message.h"
#include "tools/driver_sim/request_head.h"

namespace {

using vantrel::fuzz::check;
using namespace vantrel::sim;

// Scans `received` as it would arrive, `chunk` bytes at a time.
HeadStatus scanTrickled(HeadScanner& scanner, std::string_view received, std::size_t chunk) {
    // Each scan gets the whole prefix received so far, not just the new bytes, and substr cuts the
    // last one to size: ten bytes in chunks of four are scanned as 4, 8 and 10. The chunk must be
    // at least 1, or the loop would never end on an incomplete head.
    for (std::size_t arrived = chunk;; arrived += chunk) {
        const HeadStatus status = scanner.scan(received.substr(0, arrived));
        if (status != HeadStatus::Incomplete || arrived >= received.size()) {
            return status;
        }
    }
}

void checkScanner(std::string_view received, std::size_t chunk) {
    HeadScanner whole;
    HeadScanner trickled;
    const HeadStatus status = whole.scan(received);
    // The trickled scan stops at its first final status, so a verdict reached on a prefix has to
    // hold when the later bytes are there too.
    check(scanTrickled(trickled, received, chunk) == status,
          "the head scanner ends the same however the bytes arrive");
    if (status == HeadStatus::Complete) {
        check(trickled.headBytes() == whole.headBytes(), "the head ends at the same byte");
        check(trickled.hasContentLength() == whole.hasContentLength() &&
                  trickled.contentLength() == whole.contentLength(),
              "the body length is read the same way");
    }
}

void checkParsed(std::string_view received, const ParsedRequest& request) {
    // An unread head may carry only these four refusals. The checks further down hold only for a
    // head that was read, hence the early return.
    if (!request.headRead) {
        check(request.refusal == Refusal::Malformed || request.refusal == Refusal::UriTooLong ||
                  request.refusal == Refusal::NotImplemented ||
                  request.refusal == Refusal::VersionNotSupported,
              "an unreadable head is malformed, too long, or of a method or version not served");
        check(request.method.empty() && request.path.empty() && request.body.empty() &&
                  request.contentType.empty(),
              "an unreadable head leaves nothing half-read");
        return;
    }
    check(!request.method.empty() && request.path.size() <= received.size(),
          "a read head has a method and a path no longer than what arrived");
    check(request.body.size() <= MessageLimits().maxBodyBytes, "the body stays within the cap");
    check(!request.refusal || request.body.empty(), "a refused request carries no body");
    HeadScanner head;
    if (head.scan(received) == HeadStatus::Complete) {
        const ParsedRequest early = parseHead(received);
        // Whether the body is cut short cannot be told from the head, so that refusal is expected
        // as none from parseHead. Any other refusal has to show there already, and be the same
        // one.
        check(early.refusal ==
                  (request.refusal == Refusal::BodyCutShort ? std::nullopt : request.refusal),
              "the head alone refuses what the whole request is refused for, but a cut body");
    }
    // The body is exactly the announced length, whatever follows it: with a length of 3 and five
    // bytes after the head, it is three bytes. Without a length header it must be empty.
    if (!request.refusal && head.scan(received) == HeadStatus::Complete) {
        check(head.hasContentLength() ? request.body.size() == head.contentLength()
                                      : request.body.empty(),
              "the parser takes the body length the scanner waited for");
    }
}

void checkReply(int status, const std::string& body) {
    const std::string text = replyText(status, body);
    const std::size_t headEnd = text.find("\r\n\r\n");
    check(headEnd != std::string::npos, "a reply has a head");
    const std::string lengthHeader = "Content-Length: ";
    // The position must lie before the blank line, so that the same words inside a body do not
    // pass for the header.
    const std::size_t at = text.find(lengthHeader);
    check(at != std::string::npos && at < headEnd, "a reply names its length");
    // stoul stops at the line's end. The 4 below is the blank line's own "\r\n\r\n": a 69-byte
    // text whose head ends at 60 has a 5-byte body.
    const std::size_t length = std::stoul(text.substr(at + lengthHeader.size()));
    check(length == text.size() - headEnd - 4, "the length header counts the body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The provider takes integers from the end of the data, so the request text stays at the front
    // of the input.
    const auto chunk = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const int status = input.ConsumeIntegralInRange<int>(200, 599);
    const std::string received = input.ConsumeRemainingBytesAsString();

    checkScanner(received, chunk);
    const ParsedRequest request = parseRequest(received);
    checkParsed(received, request);
    const std::string shown = shortenedPath(request.path);
    // Without the cast, bytes from 0x80 up would count as control characters where char is signed.
    check(
        shown.size() <= 203 &&
            std::none_of(shown.begin(), shown.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
        "a path for the log is short and without control characters");
    // The parsed body serves as the reply's body, so a refused request tests an empty one.
    checkReply(status, request.body);
    return 0;
}
