// The substitute's own HTTP/1.1 text: a received request read into its parts or refused, and
// replies written out byte for byte.
#include "tools/driver_sim/http_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::sim {
namespace {

// Every row goes through parseRequest once and all six results are compared, so a refusal row also
// pins down what is still reported beside the refusal. Where headRead is true the method and path
// are kept even though the request is refused; where it is false they stay empty. The body is
// empty in every refused row, so a caller does not get part of one.
TEST(ParseRequest, ReadsTheRequestOrNamesWhyItIsRefused) {
    struct Case {
        const char* name;
        std::string received;
        // Empty means the request is accepted.
        std::optional<Refusal> refusal;
        // Tells refusals found after the head was understood, such as NoHost or BadLength, from
        // those that end the reading earlier, such as Malformed or UriTooLong.
        bool headRead;
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
    };
    // Stops after the Host line without the blank line that ends a head, so a row can add headers
    // of its own and must then close the head itself.
    const std::string put = "PUT /settings HTTP/1.1\r\nHost: x\r\n";
    // Exactly 13 bytes long, the number that the Content-Length rows announce. Changing this text
    // means changing those numbers too; the row that announces 100 has to stay above its length.
    const std::string json = R"({"version":1})";
    // Some rows fix which refusal wins when several would fit. Length 65537 comes with only 65536
    // bytes, yet the answer is BodyTooLarge, so the cap is tested before the shortfall. Lengths
    // "x" and "2" together are AmbiguousLength, not BadLength, and a length beside chunked is
    // AmbiguousLength, not Chunked. The binary row passes its size, 8, because the text starts
    // with a nul and would otherwise become an empty string.
    const Case cases[] = {
        {"plain GET", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", std::nullopt, true, "GET",
         "/health", "", ""},
        {"HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", std::nullopt, true, "GET", "/health", "", ""},
        {"runs of spaces", "GET   /health  HTTP/1.1\r\nHost: x\r\n\r\n", std::nullopt, true, "GET",
         "/health", "", ""},
        {"query and fragment go, escapes are decoded", "GET /caf%C3%a9/x?y=%41#z HTTP/1.0\r\n\r\n",
         std::nullopt, true, "GET", "/caf\xc3\xa9/x", "", ""},
        {"broken escapes and '+' stay", "GET /a+b%zz%4 HTTP/1.0\r\n\r\n", std::nullopt, true, "GET",
         "/a+b%zz%4", "", ""},
        {"body by its length, the rest ignored",
         put +
             "content-length: 13\r\nContent-Type: application/json\r\nContent-Type: "
             "text/x\r\n\r\n" +
             json + "GARBAGE",
         std::nullopt, true, "PUT", "/settings", json, "application/json"},
        {"header lines ending in a bare LF", put + "Content-Length:\t13 \n\r\n" + json,
         std::nullopt, true, "PUT", "/settings", json, ""},
        {"no length: no body", "POST /debug/trigger HTTP/1.1\r\nHost: x\r\n\r\n{}", std::nullopt,
         true, "POST", "/debug/trigger", "", ""},
        {"content type kept byte for byte",
         "POST /debug/trigger HTTP/1.1\r\nHost: x\r\nContent-Type: text/\xe9%2F\r\n\r\n",
         std::nullopt, true, "POST", "/debug/trigger", "", "text/\xe9%2F"},
        {"every line ending in a bare LF",
         "PUT /settings HTTP/1.1\nHost: x\nContent-Length: 13\n\n" + json, std::nullopt, true,
         "PUT", "/settings", json, ""},
        {"unknown method", "FOO /health HTTP/1.1\r\nHost: x\r\n\r\n", Refusal::NotImplemented,
         false, "", "", "", ""},
        {"lower-case method", "get /health HTTP/1.1\r\nHost: x\r\n\r\n", Refusal::NotImplemented,
         false, "", "", "", ""},
        {"method that is no token", "G(T /health HTTP/1.1\r\nHost: x\r\n\r\n", Refusal::Malformed,
         false, "", "", "", ""},
        {"other HTTP version", "GET /health HTTP/2.0\r\nHost: x\r\n\r\n",
         Refusal::VersionNotSupported, false, "", "", "", ""},
        {"version that is no version", "GET /health HTTP/1.1.1\r\nHost: x\r\n\r\n",
         Refusal::Malformed, false, "", "", "", ""},
        {"no version", "GET /health\r\n\r\n", Refusal::Malformed, false, "", "", "", ""},
        {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n", Refusal::NoHost, true, "GET",
         "/health", "", ""},
        {"HTTP/1.1 with two Hosts", "GET /health HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n",
         Refusal::NoHost, true, "GET", "/health", "", ""},
        {"header line without a colon", "GET /health HTTP/1.1\r\nbogus\r\n\r\n", Refusal::Malformed,
         false, "", "", "", ""},
        {"blank before the colon", put + "Content-Length : 2\r\n\r\n{}", Refusal::Malformed, false,
         "", "", "", ""},
        {"folded header line", "GET /health HTTP/1.1\r\nX: a\r\n b\r\n\r\n", Refusal::Malformed,
         false, "", "", "", ""},
        {"head cut off", "GET /health HTTP/1.1\r\nHost:", Refusal::Malformed, false, "", "", "",
         ""},
        {"request line cut off", "GET /health", Refusal::Malformed, false, "", "", "", ""},
        {"binary", std::string("\0\x01\x02\xff\r\n\r\n", 8), Refusal::Malformed, false, "", "", "",
         ""},
        {"request line over 8 KiB", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n",
         Refusal::UriTooLong, false, "", "", "", ""},
        {"chunked",
         "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         Refusal::Chunked, true, "POST", "/x", "", ""},
        {"length and chunked", put + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
         Refusal::AmbiguousLength, true, "PUT", "/settings", "", ""},
        {"lengths that differ", put + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello",
         Refusal::AmbiguousLength, true, "PUT", "/settings", "", ""},
        {"the same length twice", put + "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}",
         std::nullopt, true, "PUT", "/settings", "{}", ""},
        {"length not a number", put + "Content-Length: 1x\r\n\r\n{}", Refusal::BadLength, true,
         "PUT", "/settings", "", ""},
        {"negative length", put + "Content-Length: -1\r\n\r\n{}", Refusal::BadLength, true, "PUT",
         "/settings", "", ""},
        {"a length that is no number and one that is",
         put + "Content-Length: x\r\nContent-Length: 2\r\n\r\n{}", Refusal::AmbiguousLength, true,
         "PUT", "/settings", "", ""},
        {"length over the cap", put + "Content-Length: 65537\r\n\r\n" + std::string(65536, ' '),
         Refusal::BodyTooLarge, true, "PUT", "/settings", "", ""},
        {"19 digits are too long for any body, as HeadScanner reads them",
         put + "Content-Length: 0000000000000000002\r\n\r\n{}", Refusal::BodyTooLarge, true, "PUT",
         "/settings", "", ""},
        {"length beyond 64 bits", put + "Content-Length: 99999999999999999999999\r\n\r\n{}",
         Refusal::BodyTooLarge, true, "PUT", "/settings", "", ""},
        {"body short of its length", put + "Content-Length: 100\r\n\r\n" + json,
         Refusal::BodyCutShort, true, "PUT", "/settings", "", ""},
    };
    for (const Case& c : cases) {
        // The rows share the same checks below, so only this name tells which row a failure
        // belongs to.
        SCOPED_TRACE(c.name);
        const ParsedRequest request = parseRequest(c.received);
        // EXPECT rather than ASSERT, so one wrong field does not hide the others of the row or the
        // rows after it.
        EXPECT_EQ(request.refusal, c.refusal);
        EXPECT_EQ(request.headRead, c.headRead);
        EXPECT_EQ(request.method, c.method);
        // The path is compared after decoding: "%C3%a9" has become two bytes, the query and
        // fragment are gone, and "%zz" and "%4" are still there as they came.
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.body, c.body);
        // Of two Content-Type lines the first counts, and "%2F" stays as sent: the decoding done
        // for the path does not apply here.
        EXPECT_EQ(request.contentType, c.contentType);
    }
}

// The cap is inclusive: a body of 4 bytes passes with a cap of 4 and is refused with a cap of 3.
TEST(ParseRequest, TheBodyCapIsTheCallers) {
    const std::string head = "PUT /settings HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n";
    MessageLimits limits;
    limits.maxBodyBytes = 4;
    EXPECT_EQ(parseRequest(head + "abcd", limits).body, "abcd");
    limits.maxBodyBytes = 3;
    // All 4 bytes are present, so only the lowered cap can cause this refusal.
    EXPECT_EQ(parseRequest(head + "abcd", limits).refusal, Refusal::BodyTooLarge);
}

// The reception loop refuses what the head alone decides as soon as the head is in, before any
// body is waited for.
TEST(ParseHead, RefusesWhatTheHeadDecidesWithoutTheBody) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<Refusal> refusal;
    };
    const std::string put = "PUT /settings HTTP/1.1\r\nHost: x\r\n";
    // The first row is accepted although none of its 13 bytes are there; parseRequest answers
    // BodyCutShort to a head whose body is incomplete. The other rows must be refused from the
    // head alone.
    const Case cases[] = {
        {"a body yet to come", put + "Content-Length: 13\r\n\r\n", std::nullopt},
        {"a body over the cap", put + "Content-Length: 65537\r\n\r\n", Refusal::BodyTooLarge},
        {"lengths that differ", put + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n",
         Refusal::AmbiguousLength},
        {"no Host", "PUT /settings HTTP/1.1\r\nContent-Length: 2\r\n\r\n", Refusal::NoHost},
        {"unknown method", "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", Refusal::NotImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called without limits, so the default cap applies, and 65537 is above it.
        const ParsedRequest request = parseHead(c.head);
        EXPECT_EQ(request.refusal, c.refusal);
        EXPECT_TRUE(request.body.empty());
    }
}

// Whole replies are compared as text, so the order of the headers counts as well as their values.
TEST(ReplyText, WritesTheStatusLineHeadersAndBody) {
    EXPECT_EQ(replyText(200, "{}"),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n"
              "Content-Type: application/json\r\n\r\n{}");
    // With headOnly the body is left out but Content-Length still says 2, the size it would have
    // had, as a reply to HEAD does.
    EXPECT_EQ(replyText(404, "{}", /*headOnly=*/true),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 2\r\n"
              "Content-Type: application/json\r\n\r\n");
    // These two codes carry no body by the rules of HTTP, so the body handed in below must be
    // dropped, not sent.
    for (const int status : {204, 304}) {
        SCOPED_TRACE(status);
        EXPECT_FALSE(statusCarriesBody(status));
        const std::string text = replyText(status, "{\"x\":1}");
        // Cutting at the first line end skips the status line, whose code and reason differ, so
        // one expected text serves both codes. Content-Length is 0, not 7, and there is no
        // Content-Type.
        EXPECT_EQ(text.substr(text.find("\r\n")),
                  "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    // An empty body gives the same headers for a code that could carry one: length 0 and no
    // Content-Type.
    EXPECT_EQ(
        replyText(500, ""),
        "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    // A code without a text keeps the space before the (empty) reason phrase.
    EXPECT_EQ(replyText(299, "{}").substr(0, 15), "HTTP/1.1 299 \r\n");
}

}  // namespace
}  // namespace vantrel::sim
