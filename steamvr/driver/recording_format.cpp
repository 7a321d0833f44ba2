#include "steamvr/driver/recording_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/utf8.h"
#include "common/whole_file.h"

namespace vantrel::steamvr {
namespace {

constexpr const char* kHttpVersion = "HTTP/1.1";
// HAR's mime type where a body came with none.
constexpr const char* kUnknownMimeType = "x-unknown";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
        group = (group << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return true;
}

// The first byte at or after `from` that a JSON string cannot take as it is (a control
// character, '"' or '\\') or that is not ASCII; value.size() when there is none. Eight bytes at
// a time: a recorded body is mostly such plain text.
std::size_t plainUpTo(std::string_view value, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::size_t at = from;
    for (std::uint64_t word = 0; at + sizeof word <= value.size(); at += sizeof word) {
        std::memcpy(&word, value.data() + at, sizeof word);
        const std::uint64_t special = ((word - kOnes * 0x20) & ~word) | word |
                                      zeroByte(word ^ (kOnes * '"')) |
                                      zeroByte(word ^ (kOnes * '\\'));
        if ((special & kHigh) != 0) {
            break;
        }
    }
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
// request it records.
class EntryWriter {
public:
    std::string text;

    void raw(std::string_view piece) { text.append(piece); }

    void string(std::string_view value) {
        const std::size_t start = text.size();
        text.push_back('"');
        bool checked = false;  // the rest of `value` is known to be valid UTF-8
        std::size_t run = 0;   // the start of the characters not yet written
        for (std::size_t at = plainUpTo(value, 0); at < value.size(); at = plainUpTo(value, at)) {
            const auto c = static_cast<unsigned char>(value[at]);
            if (c >= 0x80) {
                if (!checked && !common::isValidUtf8(value.substr(at))) {
                    // Repaired with U+FFFD exactly as the JSON library repairs it.
                    text.resize(start);
                    text.append(common::jsonText(nlohmann::json(std::string(value))));
                    return;
                }
                checked = true;
                ++at;
                continue;
            }
            text.append(value.substr(run, at - run));
            escape(c);
            run = ++at;
        }
        text.append(value.substr(run));
        text.push_back('"');
    }

    void number(long long value) { text.append(std::to_string(value)); }

    // The JSON library's own shortest form of a double ("0.0", "0.364", "1e-07").
    void number(double value) {
        if (!std::isfinite(value)) {
            text.append("null");
            return;
        }
        std::array<char, 64> digits{};
        const char* end =
            nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }

private:
    void escape(unsigned char c) {
        switch (c) {
            case '"':
                text.append("\\\"");
                return;
            case '\\':
                text.append("\\\\");
                return;
            case '\b':
                text.append("\\b");
                return;
            case '\f':
                text.append("\\f");
                return;
            case '\n':
                text.append("\\n");
                return;
            case '\r':
                text.append("\\r");
                return;
            case '\t':
                text.append("\\t");
                return;
            default:
                break;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        text.append("\\u00");
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 0xF]);
    }
};

void writeHeaders(EntryWriter& out, const std::vector<RecordedHeader>& headers) {
    out.raw("[");
    for (std::size_t i = 0; i < headers.size(); ++i) {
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

std::string mimeTypeOf(const std::vector<RecordedHeader>& headers) {
    const std::string type = headerValue(headers, "Content-Type");
    return type.empty() ? kUnknownMimeType : type;
}

void writeRequest(EntryWriter& out, const RecordedExchange& exchange) {
    out.raw("{\"method\":");
    out.string(exchange.method);
    out.raw(",\"url\":");
    out.string("http://" + exchange.host + ":" + std::to_string(exchange.port) + exchange.path);
    out.raw(",\"httpVersion\":\"");
    out.raw(kHttpVersion);
    out.raw("\",\"cookies\":[],\"headers\":");
    writeHeaders(out, exchange.requestHeaders);
    out.raw(",\"queryString\":[]");
    if (exchange.method != "GET") {
        out.raw(",\"postData\":{\"mimeType\":");
        out.string(mimeTypeOf(exchange.requestHeaders));
        writeBodyText(out, exchange.requestBody);
        out.raw("}");
    }
    out.raw(",\"headersSize\":-1,\"bodySize\":");
    out.number(static_cast<long long>(exchange.requestBody.size()));
    out.raw("}");
}

void writeResponse(EntryWriter& out, const RecordedExchange& exchange) {
    out.raw("{\"status\":");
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
    out.number(exchange.responded ? static_cast<long long>(exchange.responseBody.size()) : -1LL);
    out.raw("}");
}

// True for a dotted IPv4 address: HAR's serverIPAddress takes only an IP address, so a host
// given by name ("localhost") leaves that member out.
bool isIpv4Address(const std::string& host) {
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        std::size_t end = host.find('.', at);
        end = end == std::string::npos ? host.size() : end;
        const std::string part = host.substr(at, end - at);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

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
        if (header.is_object()) {
            headers.push_back({textOr(header, "name"), textOr(header, "value")});
        }
    }
    return headers;
}

// A body's bytes from HAR text, decoding base64 where marked so.
bool readBodyText(const nlohmann::json& holder, std::string& body) {
    const std::string text = textOr(holder, "text");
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
    const std::size_t colon = hostPort.rfind(':');
    exchange.host = hostPort.substr(0, colon);
    if (colon != std::string::npos) {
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
    const auto same = [&name](const RecordedHeader& header) {
        return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), same);
    return found == headers.end() ? std::string() : found->value;
}

const std::string& recordingHead() {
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
    static const std::string tail = "\n]}}\n";
    return tail;
}

std::string recordingEntryText(const RecordedExchange& exchange) {
    EntryWriter out;
    out.text.reserve(1024 + exchange.requestBody.size() + exchange.responseBody.size());
    out.raw("{\"startedDateTime\":");
    out.string(exchange.startedDateTime);
    out.raw(",\"time\":");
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
    if (isIpv4Address(exchange.host)) {
        out.raw(",\"serverIPAddress\":");
        out.string(exchange.host);
    }
    out.raw(",\"_vantrel\":");
    writeOwn(out, exchange);
    out.raw("}");
    return std::move(out.text);
}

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
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return readFailure("not JSON");
    }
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
    if (!common::readWholeFile(common::utf8Path(path), path, text, error)) {
        return readFailure(error);
    }
    return readRecording(text);
}

}  // namespace vantrel::steamvr
