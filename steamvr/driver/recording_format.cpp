/*
 * Turns recorded exchanges into HAR 1.2 JSON text and reads such text back. For writing,
 * recordingEntryText takes one EntryWriter through the request, the response and the client's own
 * member; the literal pieces carry the braces and commas, so the order of the calls is the
 * structure of the JSON. Head, separator and tail frame the entries, both here and where entries
 * are appended to a file. For reading, the JSON library parses the whole text, and each entry is
 * then picked apart member by member; the first entry that cannot be read fails the whole
 * recording.
 */
#include "steamvr/driver/recording_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "common/whole_file.h"

namespace vantrel::steamvr {
namespace {

constexpr const char* kHttpVersion = "HTTP/1.1";
// HAR's mime type where a body came with none.
constexpr const char* kUnknownMimeType = "x-unknown";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become a 24-bit group, cut into four 6-bit digits. A short last group is filled
// up with zero bits, and `count` bytes give count + 1 digits before the padding: the single byte
// 0x4D makes the group 0x4D0000, digits 19 and 16, so "TQ==".
std::string base64Encode(const std::string& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text.push_back(i <= count ? kBase64Digits[(group >> (18 - 6 * i)) & 0x3F] : '=');
        }
    }
    return text;
}

// False for a character outside the alphabet; padding and white space are skipped.
bool base64Decode(const std::string& text, std::string& bytes) {
    // The table is built from the encoder's alphabet, so the two directions cannot drift apart; -1
    // marks a byte that is no digit.
    std::array<int, 256> value{};
    value.fill(-1);
    for (int i = 0; i < 64; ++i) {
        value[static_cast<unsigned char>(kBase64Digits[i])] = i;
    }
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=' || std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int digit = value[static_cast<unsigned char>(c)];
        if (digit < 0) {
            return false;
        }
        // Bits already written out stay in `group` and are shifted off its top in time; only the
        // lowest `bits` still count. For "TQ==" the digits 19 and 16 give 12 bits, of which the
        // upper 8 are 0x4D; the 4 left at the end are filler and are dropped.
        group = (group << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return true;
}

// The first header of that name, compared without case, or null.
const RecordedHeader* findHeader(const std::vector<RecordedHeader>& headers,
                                 std::string_view name) {
    const auto found =
        std::find_if(headers.begin(), headers.end(), [name](const RecordedHeader& header) {
            return common::equalsIgnoringAsciiCase(header.name, name);
        });
    return found == headers.end() ? nullptr : &*found;
}

// The first byte at or after `from` that a JSON string cannot take as it is (a control
// character, '"' or '\\') or that is not ASCII; value.size() when there is none. Eight bytes at
// a time: a recorded body is mostly such plain text.
std::size_t plainUpTo(std::string_view value, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Sets the high bit of a byte that is zero. The subtraction's borrow can also mark a byte
    // above a real zero, but never without one, so the result is reliable as a yes or no for the
    // whole word, not as a position.
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::size_t at = from;
    for (std::uint64_t word = 0; at + sizeof word <= value.size(); at += sizeof word) {
        // Copied rather than read through a cast pointer, since the text may start at any
        // alignment. Byte order does not matter, as the test only asks whether some byte is
        // special.
        std::memcpy(&word, value.data() + at, sizeof word);
        // The four terms find a byte below 0x20, one of 0x80 or more, a quote and a backslash; the
        // XOR turns the sought character into a zero byte.
        const std::uint64_t special = ((word - kOnes * 0x20) & ~word) | word |
                                      zeroByte(word ^ (kOnes * '"')) |
                                      zeroByte(word ^ (kOnes * '\\'));
        if ((special & kHigh) != 0) {
            break;
        }
    }
    // Finds the exact place in the word that stopped the loop above, or goes through the last
    // bytes, fewer than eight, that fill no word.
    while (at < value.size()) {
        const auto c = static_cast<unsigned char>(value[at]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            break;
        }
        ++at;
    }
    return at;
}

// Writes one entry's JSON text as the JSON library writes it (common::jsonText, members in the
// order given), without building a document first: every recorded exchange passes here, in the
// thread that made the request, and a document of some forty members costs more than the
// request it records. The text goes into a buffer grown ahead of each piece, so that a piece
// is one copy rather than a call into std::string per append.
class EntryWriter {
public:
    // The buffer is given its full size and not merely reserved, because pieces are written
    // through pointers into it, which must stay within the string's size.
    explicit EntryWriter(std::size_t expected) { buffer_.resize(expected); }

    void raw(std::string_view piece) {
        if (piece.empty()) {
            return;  // an empty view may hold no address at all
        }
        // `piece` must not point into buffer_: room may reallocate it and leave the view dangling.
        std::memcpy(room(piece.size()), piece.data(), piece.size());
        used_ += piece.size();
    }

    // Writes a quoted string, copying the plain stretches whole and stopping only at the bytes
    // plainUpTo reports. For a"b it copies a, writes the escaped quote, moves `run` to 2 and
    // copies b after the loop.
    void string(std::string_view value) {
        const std::size_t start = used_;
        raw("\"");
        bool checked = false;  // the rest of `value` is known to be valid UTF-8
        std::size_t run = 0;   // the start of the characters not yet written
        for (std::size_t at = plainUpTo(value, 0); at < value.size(); at = plainUpTo(value, at)) {
            const auto c = static_cast<unsigned char>(value[at]);
            if (c >= 0x80) {
                // Everything before `at` is ASCII here, so checking from this byte on settles the
                // whole value, and once is enough. Valid non-ASCII bytes are not escaped; they
                // stay in the current run.
                if (!checked && !common::isValidUtf8(value.substr(at))) {
                    // Repaired with U+FFFD exactly as the JSON library repairs it.
                    used_ = start;
                    // Writing restarts at `start`, before the opening quote, because the library's
                    // text brings its own quotes; what was already written of this value is
                    // overwritten.
                    raw(common::jsonText(nlohmann::json(std::string(value))));
                    return;
                }
                checked = true;
                ++at;
                continue;
            }
            raw(value.substr(run, at - run));
            escape(c);
            run = ++at;
        }
        raw(value.substr(run));
        raw("\"");
    }

    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    void number(long long value) {
        constexpr std::size_t kDigits = 24;
        char* first = room(kDigits);
        used_ = static_cast<std::size_t>(std::to_chars(first, first + kDigits, value).ptr -
                                         buffer_.data());
    }

    // The JSON library's own shortest form of a double ("0.0", "0.364", "1e-07").
    void number(double value) {
        // JSON has no form for NaN or infinity, and the library's conversion below accepts finite
        // values only.
        if (!std::isfinite(value)) {
            raw("null");
            return;
        }
        constexpr std::size_t kDigits = 64;
        char* first = room(kDigits);
        // This function sits in the library's `detail` namespace, which is not its public
        // interface, so an upgrade of the library has to be checked here.
        used_ = static_cast<std::size_t>(nlohmann::detail::to_chars(first, first + kDigits, value) -
                                         buffer_.data());
    }

    // Callable only on an expiring writer, as the buffer is moved out. The resize first cuts off
    // the unused room, which would otherwise end up in the text as zero bytes.
    std::string take() && {
        buffer_.resize(used_);
        return std::move(buffer_);
    }

private:
    // Where `bytes` more may be written.
    char* room(std::size_t bytes) {
        // used_ never exceeds the buffer's size, so the subtraction cannot wrap. Doubling keeps
        // the copying low over many small pieces; a piece larger than that gets exactly what it
        // needs: with 1024 bytes, 1000 of them used, a piece of 5000 grows the buffer to 6000. The
        // returned pointer holds only until the next call.
        if (buffer_.size() - used_ < bytes) {
            buffer_.resize(std::max(buffer_.size() * 2, used_ + bytes));
        }
        return buffer_.data() + used_;
    }

    void escape(unsigned char c) {
        switch (c) {
            case '"':
                raw("\\\"");
                return;
            case '\\':
                raw("\\\\");
                return;
            case '\b':
                raw("\\b");
                return;
            case '\f':
                raw("\\f");
                return;
            case '\n':
                raw("\\n");
                return;
            case '\r':
                raw("\\r");
                return;
            case '\t':
                raw("\\t");
                return;
            default:
                break;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        const char sequence[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        raw(std::string_view(sequence, sizeof sequence));
    }

    std::string buffer_;  // written up to used_; the rest is room
    std::size_t used_ = 0;
};

void writeHeaders(EntryWriter& out, const std::vector<RecordedHeader>& headers) {
    out.raw("[");
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The comma goes before each header but the first, so an empty list comes out as [].
        out.raw(i == 0 ? "{\"name\":" : ",{\"name\":");
        out.string(headers[i].name);
        out.raw(",\"value\":");
        out.string(headers[i].value);
        out.raw("}");
    }
    out.raw("]");
}

// A body as HAR text: as it is when it is valid UTF-8, else in base64.
void writeBodyText(EntryWriter& out, const std::string& body) {
    if (common::isValidUtf8(body)) {
        out.raw(",\"text\":");
        out.string(body);
    } else {
        out.raw(",\"text\":");
        out.string(base64Encode(body));
        out.raw(",\"encoding\":\"base64\"");
    }
}

// The view points into `headers` or at a constant, so it must not outlive the headers.
std::string_view mimeTypeOf(const std::vector<RecordedHeader>& headers) {
    const RecordedHeader* type = findHeader(headers, "Content-Type");
    if (type == nullptr || type->value.empty()) {
        return kUnknownMimeType;
    }
    return type->value;
}

// The address of an IPv6 host ("::1", or "[::1]" as a URL writes it), or empty for any other.
std::string_view ipv6Address(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const bool addressCharacters = std::all_of(host.begin(), host.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    // The colon is what tells an address from a name: "dead.beef" passes the character test but
    // has none. This sorts hosts and does not check that the address is well formed.
    return addressCharacters && host.find(':') != std::string_view::npos ? host
                                                                         : std::string_view();
}

// The URL as the request went: an IPv6 address in brackets, so that its colons are not read as
// the port's.
void writeUrl(EntryWriter& out, const RecordedExchange& exchange) {
    std::string url;
    url.reserve(32 + exchange.host.size() + exchange.path.size());
    url.append("http://");
    const std::string_view v6 = ipv6Address(exchange.host);
    if (v6.empty()) {
        url.append(exchange.host);
    } else {
        url.append("[").append(v6).append("]");
    }
    std::array<char, 16> port{};
    char* portEnd = std::to_chars(port.data(), port.data() + port.size(), exchange.port).ptr;
    url.append(":").append(port.data(), portEnd);
    out.string(url.append(exchange.path));
}

void writeRequest(EntryWriter& out, const RecordedExchange& exchange) {
    out.raw("{\"method\":");
    out.string(exchange.method);
    out.raw(",\"url\":");
    writeUrl(out, exchange);
    out.raw(",\"httpVersion\":\"");
    out.raw(kHttpVersion);
    out.raw("\",\"cookies\":[],\"headers\":");
    writeHeaders(out, exchange.requestHeaders);
    out.raw(",\"queryString\":[]");
    // A PUT or POST gets postData even when its body is empty; a GET has none.
    if (exchange.method != "GET") {
        out.raw(",\"postData\":{\"mimeType\":");
        out.string(mimeTypeOf(exchange.requestHeaders));
        writeBodyText(out, exchange.requestBody);
        out.raw("}");
    }
    // In HAR, -1 means that the size is not known.
    out.raw(",\"headersSize\":-1,\"bodySize\":");
    out.number(static_cast<long long>(exchange.requestBody.size()));
    out.raw("}");
}

void writeResponse(EntryWriter& out, const RecordedExchange& exchange) {
    out.raw("{\"status\":");
    // Status 0 stands for an exchange without a reply; readEntry derives `responded` from it
    // again.
    out.number(static_cast<long long>(exchange.responded ? exchange.status : 0));
    out.raw(",\"statusText\":");
    out.string(exchange.statusText);
    out.raw(exchange.responded ? ",\"httpVersion\":\"HTTP/1.1\"" : ",\"httpVersion\":\"\"");
    out.raw(",\"cookies\":[],\"headers\":");
    writeHeaders(out, exchange.responseHeaders);
    out.raw(",\"content\":{\"size\":");
    out.number(static_cast<long long>(exchange.responseBody.size()));
    out.raw(",\"mimeType\":");
    out.string(mimeTypeOf(exchange.responseHeaders));
    writeBodyText(out, exchange.responseBody);
    out.raw("},\"redirectURL\":\"\",\"headersSize\":-1,\"bodySize\":");
    // Without a reply the transferred size is unknown, hence -1, while content.size above still
    // gives the number of bytes held.
    out.number(exchange.responded ? static_cast<long long>(exchange.responseBody.size()) : -1LL);
    out.raw("}");
}

// True for a dotted IPv4 address.
bool isIpv4Address(std::string_view host) {
    int parts = 0;
    int value = 0;
    std::size_t digits = 0;
    for (std::size_t at = 0; at <= host.size(); ++at) {
        if (at == host.size() || host[at] == '.') {
            if (digits == 0 || value > 255 || ++parts > 4) {
                return false;
            }
            value = 0;
            digits = 0;
        } else if (host[at] >= '0' && host[at] <= '9' && digits < 3) {
            value = value * 10 + (host[at] - '0');
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4;
}

// The host as an IP address for HAR's serverIPAddress (an IPv6 one without its brackets), or
// empty for a host given by name.
std::string_view serverAddressOf(std::string_view host) {
    return isIpv4Address(host) ? host : ipv6Address(host);
}

// HAR lets applications add members whose names start with an underscore; this object goes in as
// one. Its port is for whoever reads the file: readEntry takes the port from the URL.
void writeOwn(EntryWriter& out, const RecordedExchange& exchange) {
    out.raw("{\"operation\":");
    out.string(exchange.operation);
    out.raw(",\"outcome\":");
    out.string(exchange.outcome);
    out.raw(",\"port\":");
    out.number(static_cast<long long>(exchange.port));
    if (!exchange.error.empty()) {
        out.raw(",\"error\":");
        out.string(exchange.error);
    }
    out.raw("}");
}

// ---- reading ----

std::string textOr(const nlohmann::json& object, const char* key, std::string fallback = {}) {
    // A member of the wrong type counts as missing, so a foreign HAR file gives the fallback here
    // instead of an exception from the library.
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>()
                                                         : std::move(fallback);
}

double numberOr(const nlohmann::json& object, const char* key, double fallback) {
    const auto member = object.find(key);
    return member != object.end() && member->is_number() ? member->get<double>() : fallback;
}

std::vector<RecordedHeader> readHeaders(const nlohmann::json& holder) {
    std::vector<RecordedHeader> headers;
    const auto list = holder.find("headers");
    if (list == holder.end() || !list->is_array()) {
        return headers;
    }
    for (const nlohmann::json& header : *list) {
        // Elements that are not objects are passed over; order and repeated names are kept.
        if (header.is_object()) {
            headers.push_back({textOr(header, "name"), textOr(header, "value")});
        }
    }
    return headers;
}

// A body's bytes from HAR text, decoding base64 where marked so.
bool readBodyText(const nlohmann::json& holder, std::string& body) {
    const std::string text = textOr(holder, "text");
    // Any other encoding mark, or none, means that the text is taken as it stands.
    if (textOr(holder, "encoding") != "base64") {
        body = text;
        return true;
    }
    return base64Decode(text, body);
}

// "http://127.0.0.1:27015/api/status" -> host, port and path.
bool splitUrl(const std::string& url, RecordedExchange& exchange) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    const std::size_t authority = scheme + 3;
    const std::size_t slash = url.find('/', authority);
    const std::string hostPort = url.substr(authority, slash - authority);
    exchange.path = slash == std::string::npos ? "/" : url.substr(slash);
    // The last colon is the one before the port: "[::1]:27015" splits into "[::1]" and 27015. The
    // host keeps its brackets, which ipv6Address strips when the exchange is written again.
    const std::size_t colon = hostPort.rfind(':');
    exchange.host = hostPort.substr(0, colon);
    if (colon != std::string::npos) {
        // std::stoi throws for text that is no number and for one beyond int; both make the URL
        // unreadable.
        try {
            exchange.port = std::stoi(hostPort.substr(colon + 1));
        } catch (const std::exception&) {
            return false;
        }
    }
    return !exchange.host.empty();
}

// One entry, or the reason it cannot be read.
std::string readEntry(const nlohmann::json& entry, RecordedExchange& exchange) {
    // An empty result means success. `exchange` is filled step by step, so after a failure it is
    // half filled and must be dropped, as readRecording does.
    if (!entry.is_object()) {
        return "not an object";
    }
    const auto request = entry.find("request");
    const auto response = entry.find("response");
    if (request == entry.end() || !request->is_object() || response == entry.end() ||
        !response->is_object()) {
        return "no request or no response";
    }
    exchange.startedDateTime = textOr(entry, "startedDateTime");
    exchange.method = textOr(*request, "method");
    if (exchange.method.empty() || !splitUrl(textOr(*request, "url"), exchange)) {
        return "no method or no URL";
    }
    exchange.requestHeaders = readHeaders(*request);
    const auto postData = request->find("postData");
    if (postData != request->end() && postData->is_object() &&
        !readBodyText(*postData, exchange.requestBody)) {
        return "request body marked base64 is not";
    }
    const auto status = response->find("status");
    // The status is required, as it alone tells a reply from a transport failure. Timings and the
    // client's own member are optional, so recordings of other programs can be read too.
    if (status == response->end() || !status->is_number_integer()) {
        return "no response status";
    }
    exchange.status = status->get<int>();
    exchange.responded = exchange.status > 0;
    exchange.statusText = textOr(*response, "statusText");
    exchange.responseHeaders = readHeaders(*response);
    const auto content = response->find("content");
    if (content != response->end() && content->is_object() &&
        !readBodyText(*content, exchange.responseBody)) {
        return "response body marked base64 is not";
    }
    const auto timings = entry.find("timings");
    if (timings != entry.end() && timings->is_object()) {
        exchange.sendMs = numberOr(*timings, "send", 0.0);
        exchange.waitMs = numberOr(*timings, "wait", 0.0);
        exchange.receiveMs = numberOr(*timings, "receive", 0.0);
    }
    const auto own = entry.find("_vantrel");
    if (own != entry.end() && own->is_object()) {
        exchange.operation = textOr(*own, "operation");
        exchange.outcome = textOr(*own, "outcome");
        exchange.error = textOr(*own, "error");
    }
    return {};
}

RecordingRead readFailure(std::string error) {
    RecordingRead read;
    read.error = std::move(error);
    return read;
}

}  // namespace

std::string headerValue(const std::vector<RecordedHeader>& headers, const std::string& name) {
    // A missing header and one with an empty value give the same result.
    const RecordedHeader* found = findHeader(headers, name);
    return found == nullptr ? std::string() : found->value;
}

const std::string& recordingHead() {
    // RecordingFile compares the start of an existing file with this text byte for byte before it
    // appends. Changing anything here, the creator's version included, makes it refuse recordings
    // that begin with the former text.
    static const std::string head =
        "{\"log\":{\"version\":\"1.2\",\"creator\":{\"name\":\"vantrel\",\"version\":\"0.1.0\"},"
        "\"entries\":[\n";
    return head;
}

const std::string& recordingSeparator() {
    static const std::string separator = ",\n";
    return separator;
}

const std::string& recordingTail() {
    // This text is searched for at the end of a file and overwritten by the next entry, so it is
    // bound to existing recordings just as the head is. Its leading newline and the one that ends
    // the head and the separator put each entry on lines of its own.
    static const std::string tail = "\n]}}\n";
    return tail;
}

std::string recordingEntryText(const RecordedExchange& exchange) {
    // The sum is an estimate that spares most regrowth: 1024 for everything but the bodies.
    // Escapes, base64 or long headers may need more, and the buffer then grows.
    EntryWriter out(1024 + exchange.requestBody.size() + exchange.responseBody.size());
    out.raw("{\"startedDateTime\":");
    out.string(exchange.startedDateTime);
    out.raw(",\"time\":");
    // HAR's total time is the sum of the timings, so it is computed here and not stored in the
    // exchange.
    out.number(exchange.sendMs + exchange.waitMs + exchange.receiveMs);
    out.raw(",\"request\":");
    writeRequest(out, exchange);
    out.raw(",\"response\":");
    writeResponse(out, exchange);
    out.raw(",\"cache\":{},\"timings\":{\"send\":");
    out.number(exchange.sendMs);
    out.raw(",\"wait\":");
    out.number(exchange.waitMs);
    out.raw(",\"receive\":");
    out.number(exchange.receiveMs);
    out.raw("}");
    // HAR's serverIPAddress takes only an IP address: a host given by name ("localhost")
    // leaves that member out.
    if (const std::string_view address = serverAddressOf(exchange.host); !address.empty()) {
        out.raw(",\"serverIPAddress\":");
        out.string(address);
    }
    out.raw(",\"_vantrel\":");
    writeOwn(out, exchange);
    out.raw("}");
    return std::move(out).take();
}

// Gives the same text as appending the entries one by one to an empty file. With no exchanges the
// result is head and tail alone, which RecordingFile recognises as a recording without entries.
std::string recordingText(const std::vector<RecordedExchange>& exchanges) {
    std::string text = recordingHead();
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        if (i > 0) {
            text += recordingSeparator();
        }
        text += recordingEntryText(exchanges[i]);
    }
    return text + recordingTail();
}

RecordingRead readRecording(const std::string& text) {
    // The last argument turns exceptions off: malformed text yields a discarded value, tested
    // next.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return readFailure("not JSON");
    }
    // `at` throws for a missing key, so `contains` is asked first, here and for the entries below.
    const nlohmann::json* log =
        document.is_object() && document.contains("log") ? &document.at("log") : nullptr;
    if (log == nullptr || !log->is_object() || !log->contains("entries") ||
        !log->at("entries").is_array()) {
        return readFailure("not a HAR document: no log.entries list");
    }
    RecordingRead read;
    for (const nlohmann::json& entry : log->at("entries")) {
        RecordedExchange exchange;
        const std::string error = readEntry(entry, exchange);
        if (!error.empty()) {
            // Only entries already read are in the list, so its size plus one is the number of the
            // failing entry, counted from 1: after two good ones the message says "entry 3". The
            // good ones are not returned.
            return readFailure("entry " + std::to_string(read.exchanges.size() + 1) + ": " + error);
        }
        read.exchanges.push_back(std::move(exchange));
    }
    read.ok = true;
    return read;
}

RecordingRead readRecordingFile(const std::string& path) {
    std::string text;
    std::string error;
    // The path is taken as UTF-8. A file that cannot be read and a text that is no recording reach
    // the caller the same way, through `error`.
    if (!common::readWholeFile(common::utf8Path(path), path, text, error)) {
        return readFailure(error);
    }
    return readRecording(text);
}

}  // namespace vantrel::steamvr
