// HTTP/1.1 messages as text for the substitute's server: a request received whole, read into
// its parts, and a reply written out. One request per connection, so a reply always closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::sim {

// Why a request gets an error reply of the server's own rather than reaching a route.
enum class Refusal : std::int32_t {
    Timeout = 0,       // not whole within its deadline (408)
    UriTooLong = 1,    // the request line is too long (414)
    HeadTooLarge = 2,  // too many bytes or header lines before the body (431)
    Malformed = 3,     // not a request line and header lines as HTTP/1.1 has them (400)
    Chunked = 4,       // a Transfer-Encoding, which the body cap could not bound (400)
    BadLength = 5,     // a Content-Length that is not a plain number (400)
    BodyTooLarge = 6,  // a Content-Length beyond the body cap (400)
    BodyCutShort = 7,  // the connection ended before the body its Content-Length announced (400)
    NoRoute = 8,       // no route for the method and path (404)
    ServerFault = 9,   // serving the request failed inside the server (500)
    AmbiguousLength = 10,      // Content-Length values that differ, or one with a
                               // Transfer-Encoding: the body's end is not clear (400)
    NotImplemented = 11,       // a method this server does not know (501)
    VersionNotSupported = 12,  // an HTTP version other than 1.0 and 1.1 (505)
    NoHost = 13,               // an HTTP/1.1 request without exactly one Host (400)
};

struct MessageLimits {
    std::size_t maxRequestLineBytes = 8192;  // with its line end
    std::size_t maxBodyBytes = 64 * 1024;
};

// A request as the bytes that arrived for it: its head whole (as HeadScanner found it) and as
// much of the body as arrived, perhaps cut at the body cap.
struct ParsedRequest {
    std::string method;       // as sent: methods are case-sensitive
    std::string path;         // percent-decoded, without query and fragment
    std::string contentType;  // the first Content-Type value, as sent
    std::string body;         // empty when refused
    bool headRead = false;    // the request line and header lines could be read
    std::optional<Refusal> refusal;
};

// Reads a request. Lines may end in a bare LF. A request line that cannot be read is Malformed
// (or UriTooLong), one with an unknown method NotImplemented, one with another HTTP version
// VersionNotSupported; so is a header line that cannot be read Malformed. After a readable head
// the checks run in this order: Host, ambiguous length, Transfer-Encoding, Content-Length, body
// cap, body length. No Content-Length means no body, whatever the method.
ParsedRequest parseRequest(std::string_view received, const MessageLimits& limits = {});

// parseRequest with every check that the head alone decides, for a head that has just arrived
// whole (`received` may hold the start of the body too): whatever it refuses is refused before
// the body is waited for. The body itself is left empty.
ParsedRequest parseHead(std::string_view received, const MessageLimits& limits = {});

// The path of a request target: without fragment and query, "%XX" decoded (a '%' that starts no
// such escape stays as it is; '+' stays '+').
std::string targetPath(std::string_view target);

// The reason phrase of a status code; empty for one this server has no text for.
const char* statusText(int status);
// False for 204 and 304, whose replies never carry a body.
bool statusCarriesBody(int status);

// What a reply's head says beyond its status and length. The texts must hold no control
// characters (a replayed recording's are checked when it is loaded).
struct ReplyHead {
    std::string reason;                            // the reason phrase; empty: statusText(status)
    std::string contentType = "application/json";  // the body's type; empty: none named
};

// A whole reply: status line, "Connection: close", the body's length and type, then the body.
// 204 and 304 never carry a body; a reply to HEAD names the body's length but leaves it out. The
// type is named only with a body.
std::string replyText(int status, const std::string& body, bool headOnly = false,
                      const ReplyHead& head = {});

}  // namespace vantrel::sim
