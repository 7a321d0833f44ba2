/*
 * Turns raw HTTP/1.x bytes into a ParsedRequest and writes replies as text. Both parsing entry
 * points go through readHead, which reads the request line, then the header lines into HeadFields,
 * then runs the checks that need no body; parseRequest goes on to cut out the body. The first
 * failing step decides the Refusal, so the order of the checks decides which error a request with
 * several faults gets. Nothing is kept between calls, so parsing the same bytes again gives the
 * same result.
 */
#include "tools/driver_sim/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "tools/driver_sim/request_head.h"

namespace vantrel::sim {
namespace {

// The methods this server knows; these reach the route table, any other gets 501.
constexpr std::string_view kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                         "CONNECT", "OPTIONS", "TRACE", "PATCH"};

struct StatusText {
    int status;
    const char* text;
};

// The lookup compares codes one by one, so the order of rows is free; a code without a row gets an
// empty text.
constexpr StatusText kStatusTexts[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The test for zero is needed because strchr also finds the terminator of its string, which
    // would make a NUL byte pass as a token character.
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u != 0 && std::strchr("!#$%&'*+-.^_`|~", u) != nullptr);
}

// The value 0 to 15 of a hex digit in either case, so 'b' gives 1 + 10 = 11; -1 marks any other
// character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The words of a request line, split at spaces (a run of them counts as one).
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        // An empty stretch is skipped, so leading, trailing and doubled spaces yield no word: "GET
        // /a HTTP/1.1" still gives three.
        if (end > at) {
            found.push_back(line.substr(at, end - at));
        }
        at = end + 1;
    }
    return found;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// "HTTP/" digit "." digit, whichever version it names.
bool isHttpVersion(std::string_view text) {
    // The size is tested first, which makes indexes 5 to 7 valid. The casts matter because isdigit
    // is undefined for a negative char.
    return text.size() == 8 && text.substr(0, 5) == "HTTP/" &&
           std::isdigit(static_cast<unsigned char>(text[5])) && text[6] == '.' &&
           std::isdigit(static_cast<unsigned char>(text[7]));
}

// A line without its line end ("\r\n" or a bare "\n").
std::string_view withoutLineEnd(std::string_view line) {
    // The newline has to go first, since the carriage return stands before it. At most one of each
    // is removed.
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Reads "METHOD target HTTP/1.x" into `request`; the refusal when the line is not one this
// server serves.
std::optional<Refusal> readStartLine(std::string_view line, ParsedRequest& request, bool& http11) {
    const std::vector<std::string_view> parts = words(line);
    // A target with a raw space makes four words and is refused here, as is a bare "GET /" without
    // a version.
    if (parts.size() != 3 || !isToken(parts[0]) || !isHttpVersion(parts[2])) {
        return Refusal::Malformed;
    }
    // A well-formed version is judged before the method, so an unknown method with HTTP/2.0 is
    // reported as a version problem.
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        return Refusal::VersionNotSupported;
    }
    if (std::find(std::begin(kMethods), std::end(kMethods), parts[0]) == std::end(kMethods)) {
        return Refusal::NotImplemented;
    }
    // The outputs are written after the last check, so a refused line leaves them untouched.
    request.method = std::string(parts[0]);
    request.path = targetPath(parts[1]);
    http11 = parts[2] == "HTTP/1.1";
    return std::nullopt;
}

// The header lines a request depends on. Every line must be "Name: value" with a token for
// its name; the first of a repeated header counts, as in HeadScanner, and a later
// Content-Length that says otherwise makes the length ambiguous.
struct HeadFields {
    // Both views point into the received bytes, so the fields must not outlive that buffer.
    std::optional<std::string_view> contentType;
    std::optional<std::string_view> contentLength;
    bool lengthsDiffer = false;
    bool transferEncoding = false;
    int hosts = 0;
};

// Reads the header lines up to the empty line that ends the head.
bool readHeaderLines(std::string_view lines, HeadFields& fields) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        // The newline is already outside the cut, so what gets stripped here is the carriage
        // return.
        const std::string_view line = withoutLineEnd(lines.substr(0, end));
        lines.remove_prefix(std::min(lines.size(), end + 1));
        if (line.empty()) {
            return true;
        }
        const std::size_t colon = line.find(':');
        // A space is not a token character, so "Host : x" and a folded line starting with a blank
        // are refused.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return false;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameHeaderName(name, "Content-Type") && !fields.contentType) {
            fields.contentType = value;
        } else if (sameHeaderName(name, "Content-Length")) {
            // Values are compared as text with the first one: "5" and "5" agree, while "5" and
            // "05" differ. Once set, the flag stays set whatever follows.
            fields.lengthsDiffer =
                fields.lengthsDiffer || (fields.contentLength && *fields.contentLength != value);
            // Keeps the first value, storing this one if there was none.
            fields.contentLength = fields.contentLength.value_or(value);
        } else if (sameHeaderName(name, "Transfer-Encoding")) {
            fields.transferEncoding = true;
        } else if (sameHeaderName(name, "Host")) {
            ++fields.hosts;
        }
    }
    return true;
}

// The checks that the head alone decides, in order, once it was read.
std::optional<Refusal> checkHead(const HeadFields& fields, bool http11,
                                 const MessageLimits& limits) {
    // HTTP/1.0 requests may come without a Host, or with several.
    if (http11 && fields.hosts != 1) {
        return Refusal::NoHost;
    }
    // Must precede the next check, or a request with both headers would be reported as Chunked.
    if (fields.lengthsDiffer || (fields.contentLength && fields.transferEncoding)) {
        return Refusal::AmbiguousLength;
    }
    if (fields.transferEncoding) {
        return Refusal::Chunked;
    }
    if (!fields.contentLength) {
        return std::nullopt;
    }
    if (!isLengthDigits(*fields.contentLength)) {
        return Refusal::BadLength;
    }
    const std::optional<std::uint64_t> length = lengthValue(*fields.contentLength);
    // Digits for which lengthValue gives no number count as too large, not as malformed. A length
    // equal to the cap passes.
    if (!length || *length > limits.maxBodyBytes) {
        return Refusal::BodyTooLarge;
    }
    return std::nullopt;
}

// Takes the body its length announces from what arrived after the head.
std::optional<Refusal> takeBody(const HeadFields& fields, std::string_view rest,
                                std::string& body) {
    // checkHead has already accepted the length, so the fallback of 0 serves requests without a
    // Content-Length.
    const std::uint64_t length =
        fields.contentLength ? lengthValue(*fields.contentLength).value_or(0) : 0;
    if (length > rest.size()) {
        return Refusal::BodyCutShort;
    }
    // Bytes past the announced length are dropped: with length 5, "abcdefg" gives "abcde".
    body = std::string(rest.substr(0, static_cast<std::size_t>(length)));
    return std::nullopt;
}

// Reads the head of `received` into `request` and `fields`; its end, or nothing when the head
// is refused (with `request` saying why).
std::optional<std::size_t> readHead(std::string_view received, const MessageLimits& limits,
                                    ParsedRequest& request, HeadFields& fields) {
    const std::size_t lineEnd = received.find('\n');
    // Without a newline, everything received counts as the request line, so an endless line is
    // still reported as too long.
    const std::size_t lineBytes = lineEnd == std::string_view::npos ? received.size() : lineEnd + 1;
    if (lineBytes > limits.maxRequestLineBytes) {
        request.refusal = Refusal::UriTooLong;
        return std::nullopt;
    }
    // The reception loop held the head to its caps already.
    constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max() / 2;
    HeadScanner head(HeadLimits{kNoCap, kNoCap});
    bool http11 = false;
    ParsedRequest line;
    // Stays in force when the scanner does not find the head complete.
    std::optional<Refusal> refusal = Refusal::Malformed;
    if (head.scan(received) == HeadStatus::Complete) {
        refusal = readStartLine(withoutLineEnd(received.substr(0, lineBytes)), line, http11);
    }
    if (!refusal &&
        !readHeaderLines(received.substr(lineBytes, head.headBytes() - lineBytes), fields)) {
        refusal = Refusal::Malformed;
    }
    if (refusal) {
        // Clears whatever was read, so a request with bad header lines shows no method or path
        // even though its first line was fine.
        request = ParsedRequest{{}, {}, {}, {}, false, refusal};
        return std::nullopt;
    }
    request = std::move(line);
    // Set before checkHead, so a request refused for its Host or length still carries its method,
    // path and content type.
    request.headRead = true;
    request.contentType = std::string(fields.contentType.value_or(std::string_view()));
    request.refusal = checkHead(fields, http11, limits);
    if (request.refusal) {
        return std::nullopt;
    }
    return head.headBytes();
}

}  // namespace

ParsedRequest parseRequest(std::string_view received, const MessageLimits& limits) {
    ParsedRequest request;
    HeadFields fields;
    if (const std::optional<std::size_t> headBytes = readHead(received, limits, request, fields)) {
        // Reached with an accepted head; an empty result from takeBody leaves the request without
        // a refusal.
        request.refusal = takeBody(fields, received.substr(*headBytes), request.body);
    }
    return request;
}

ParsedRequest parseHead(std::string_view received, const MessageLimits& limits) {
    ParsedRequest request;
    HeadFields fields;
    // The returned head end is not needed; any refusal is already in the request.
    readHead(received, limits, request, fields);
    return request;
}

std::string targetPath(std::string_view target) {
    // The fragment goes first, so a '?' inside it has no effect. Both cuts precede decoding, which
    // keeps an escaped "%3F" or "%23" as part of the path.
    target = target.substr(0, target.find('#'));
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // Two characters must follow the '%', so a trailing "%4" is copied as it stands.
        const int high = i + 2 < target.size() && target[i] == '%' ? hexValue(target[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(target[i + 2]) : -1;
        if (low >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a '/'. The result is not decoded again: "%2541"
            // becomes "%41".
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += target[i];
        }
    }
    return path;
}

const char* statusText(int status) {
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status) {
            return entry.text;
        }
    }
    // An empty string rather than null, because replyText builds a std::string from the result.
    return "";
}

bool statusCarriesBody(int status) {
    return status != 204 && status != 304;
}

std::string replyText(int status, const std::string& body, bool headOnly, const ReplyHead& head) {
    // Decides length, type and body together: a 204 given "{}" is written with length 0 and no
    // type.
    const bool hasBody = statusCarriesBody(status) && !body.empty();
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " +
        (head.reason.empty() ? std::string(statusText(status)) : head.reason) +
        "\r\nConnection: close\r\nContent-Length: " + std::to_string(hasBody ? body.size() : 0) +
        "\r\n";
    if (hasBody && !head.contentType.empty()) {
        text += "Content-Type: " + head.contentType + "\r\n";
    }
    text += "\r\n";
    // A HEAD reply for "{}" still says Content-Length: 2 but ends after the empty line.
    if (hasBody && !headOnly) {
        text += body;
    }
    return text;
}

}  // namespace vantrel::sim
