#include "steamvr/driver/http_request.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "common/ascii_case.h"
#include "common/logger.h"
#include "common/time_text.h"
#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/loopback_connect.h"
#include "steamvr/driver/loopback_host.h"

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) || defined(CPPHTTPLIB_WOLFSSL_SUPPORT) || \
    defined(CPPHTTPLIB_MBEDTLS_SUPPORT) || defined(CPPHTTPLIB_ZLIB_SUPPORT) ||    \
    defined(CPPHTTPLIB_BROTLI_SUPPORT) || defined(CPPHTTPLIB_ZSTD_SUPPORT)
#error "the HTTP library is used without TLS or compression (cmake/Httplib.cmake)"
#endif

// No "Expect: 100-continue" and no wait for "100 Continue", whatever the body's size: the
// request goes out whole. The setting comes with the library's target (cmake/Dependencies.cmake),
// so that every file of a program that includes the library builds it alike.
#if defined(CPPHTTPLIB_EXPECT_100_THRESHOLD) && CPPHTTPLIB_EXPECT_100_THRESHOLD != 0
#error "the HTTP library is used with CPPHTTPLIB_EXPECT_100_THRESHOLD=0 (cmake/Dependencies.cmake)"
#endif

namespace vantrel::steamvr {
namespace {

// The library's error kind of this name, or nothing where the release at hand lacks it: later
// releases added kinds (Timeout, ConnectionClosed, ...) that a row must be able to name and
// that the oldest supported release does not have.
template <typename Lookup>
constexpr auto errorKind(Lookup lookup, int)
    -> decltype(lookup(httplib::Error{}), std::optional<httplib::Error>()) {
    return lookup(httplib::Error{});
}
template <typename Lookup>
constexpr std::optional<httplib::Error> errorKind(Lookup, long) {
    return std::nullopt;
}
#define VANTREL_HTTPLIB_ERROR(name) \
    errorKind([](auto kind) -> decltype(decltype(kind)::name) { return decltype(kind)::name; }, 0)

struct ErrorRow {
    std::optional<httplib::Error> error;
    TransportError kind;
    const char* text;
};

// Every kind a supported release reports, as one of the four the client tells apart:
// Connection only where nothing took the connection; ConnectionTimeout where it did not come in
// time; Write for every failure before the request was out (a proxy, TLS, a local address, the
// system's socket limits); Read for everything once it was out (the reply cut, malformed, too
// long or too slow). TLS, proxies, redirects and multipart bodies are not used; their kinds
// count where they would occur. A kind no row names (a newer release's) is Other.
const ErrorRow kErrorKinds[] = {
    {VANTREL_HTTPLIB_ERROR(Success), TransportError::Read, "no reply, and no reason given"},
    {VANTREL_HTTPLIB_ERROR(Connection), TransportError::Connection,
     "connection refused or not possible"},
    {VANTREL_HTTPLIB_ERROR(ConnectionTimeout), TransportError::ConnectionTimeout,
     "connection not established in time"},
    {VANTREL_HTTPLIB_ERROR(BindIPAddress), TransportError::Write,
     "local address could not be bound, request not sent"},
    {VANTREL_HTTPLIB_ERROR(ProxyConnection), TransportError::Write,
     "proxy connection failed, request not sent"},
    {VANTREL_HTTPLIB_ERROR(SSLConnection), TransportError::Write,
     "TLS connection failed, request not sent"},
    {VANTREL_HTTPLIB_ERROR(SSLLoadingCerts), TransportError::Write,
     "TLS certificates not loaded, request not sent"},
    {VANTREL_HTTPLIB_ERROR(SSLServerVerification), TransportError::Write,
     "TLS server not verified, request not sent"},
    {VANTREL_HTTPLIB_ERROR(SSLServerHostnameVerification), TransportError::Write,
     "TLS host name not verified, request not sent"},
    {VANTREL_HTTPLIB_ERROR(ExceedMaxSocketDescriptorCount), TransportError::Write,
     "socket number beyond what the system can wait on, request not sent"},
    {VANTREL_HTTPLIB_ERROR(UnsupportedAddressFamily), TransportError::Write,
     "address family not supported, request not sent"},
    {VANTREL_HTTPLIB_ERROR(Write), TransportError::Write, "request could not be sent"},
    {VANTREL_HTTPLIB_ERROR(ExceedUriMaxLength), TransportError::Write,
     "request path too long, request not sent"},
    {VANTREL_HTTPLIB_ERROR(UnsupportedMultipartBoundaryChars), TransportError::Write,
     "multipart boundary not supported, request not sent"},
    {VANTREL_HTTPLIB_ERROR(OpenFile), TransportError::Write,
     "file could not be opened, request not sent"},
    {VANTREL_HTTPLIB_ERROR(Listen), TransportError::Write, "socket could not listen"},
    {VANTREL_HTTPLIB_ERROR(GetSockName), TransportError::Write, "socket name not known"},
    {VANTREL_HTTPLIB_ERROR(Read), TransportError::Read, "reply could not be read"},
    {VANTREL_HTTPLIB_ERROR(Timeout), TransportError::Read, "reply not whole in time"},
    {VANTREL_HTTPLIB_ERROR(ConnectionClosed), TransportError::Read,
     "connection closed before the reply"},
    {VANTREL_HTTPLIB_ERROR(ExceedMaxPayloadSize), TransportError::Read,
     "reply longer than the library takes"},
    {VANTREL_HTTPLIB_ERROR(InvalidHeaders), TransportError::Read, "invalid header lines"},
    {VANTREL_HTTPLIB_ERROR(HTTPParsing), TransportError::Read, "reply is not HTTP as read"},
    {VANTREL_HTTPLIB_ERROR(InvalidHTTPVersion), TransportError::Read, "invalid HTTP version"},
    {VANTREL_HTTPLIB_ERROR(InvalidRequestLine), TransportError::Read, "invalid request line"},
    {VANTREL_HTTPLIB_ERROR(InvalidHTTPMethod), TransportError::Read, "invalid HTTP method"},
    {VANTREL_HTTPLIB_ERROR(InvalidRangeHeader), TransportError::Read, "invalid Range header"},
    {VANTREL_HTTPLIB_ERROR(Compression), TransportError::Read, "reply could not be decompressed"},
    {VANTREL_HTTPLIB_ERROR(Canceled), TransportError::Read, "exchange cancelled"},
    {VANTREL_HTTPLIB_ERROR(ExceedRedirectCount), TransportError::Read, "too many redirects"},
    {VANTREL_HTTPLIB_ERROR(MultipartParsing), TransportError::Read, "multipart body malformed"},
    {VANTREL_HTTPLIB_ERROR(TooManyFormDataFiles), TransportError::Read, "too many form data files"},
    {VANTREL_HTTPLIB_ERROR(ResourceExhaustion), TransportError::Read, "library out of resources"},
    {VANTREL_HTTPLIB_ERROR(Unknown), TransportError::Read, "unknown failure"},
};
#undef VANTREL_HTTPLIB_ERROR

// The library's name for a kind; releases name the numbers past their last kind "Invalid".
constexpr const char* kUndeclaredKind = "Invalid";
// Far past the last kind of any release so far.
constexpr int kMaxErrorKinds = 256;

// Why a request that got no response failed: the client's kind and text.
LibraryErrorKind sortedKind(httplib::Error error) {
    LibraryErrorKind sorted;
    sorted.number = static_cast<int>(error);
    sorted.libraryText = httplib::to_string(error);
    for (const ErrorRow& row : kErrorKinds) {
        if (row.error == error) {
            sorted.kind = row.kind;
            sorted.text = row.text;
            return sorted;
        }
    }
    sorted.kind = TransportError::Other;
    sorted.text = "HTTP library error " + std::to_string(sorted.number) + ": " + sorted.libraryText;
    return sorted;
}

std::atomic<std::uint64_t> escapedExceptions{0};

using Clock = std::chrono::steady_clock;

// What recording keeps of one exchange while it runs; made only while exchanges are recorded.
struct Capture {
    std::shared_ptr<RecordedExchange> exchange = std::make_shared<RecordedExchange>();
    std::optional<Clock::time_point> headStart;   // the header writer was called
    std::optional<Clock::time_point> headEnd;     // and wrote the head
    std::optional<Clock::time_point> replyStart;  // the first sign of the reply
    std::string cutBody;                          // a body past the cap, as far as the cap

    void replySeen() {
        if (!replyStart) {
            replyStart = Clock::now();
        }
    }
};

const char* methodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get:
            return "GET";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Put:
            return "PUT";
    }
    return "GET";
}

// "2026-12-18T01:02:03.456Z": the whole seconds' form with the milliseconds put in.
std::string utcWithMilliseconds(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
    const char fraction[] = {'.', static_cast<char>('0' + millis / 100),
                             static_cast<char>('0' + millis / 10 % 10),
                             static_cast<char>('0' + millis % 10)};
    std::string text = common::formatUtcTimestamp(seconds);
    return text.insert(text.size() - 1, fraction, sizeof fraction);
}

std::unique_ptr<Capture> startCapture(const std::string& host, int port, HttpMethod method,
                                      const std::string& path, const std::string& body) {
    auto capture = std::make_unique<Capture>();
    RecordedExchange& exchange = *capture->exchange;
    exchange.startedDateTime = utcWithMilliseconds(std::chrono::system_clock::now());
    exchange.method = methodName(method);
    exchange.host = host;
    exchange.port = port;
    exchange.path = path;
    exchange.requestBody = method == HttpMethod::Get ? std::string() : body;
    return capture;
}

// The library's header lines in an order that is the same from run to run.
std::vector<RecordedHeader> sortedHeaders(const httplib::Headers& headers) {
    std::vector<RecordedHeader> lines;
    for (const auto& [name, value] : headers) {
        lines.push_back({name, value});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return common::lessIgnoringAsciiCase(a.name, b.name);
    });
    return lines;
}

// In whole microseconds: finer is noise, and shorter numbers keep a recording easy to compare.
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return static_cast<double>(micros) / 1000.0;
}

// Send, wait and receive from the moments that came; a span whose start never came is 0.
void putTimings(const Capture& capture, RecordedExchange& exchange) {
    const Clock::time_point end = Clock::now();
    const Clock::time_point headStart = capture.headStart.value_or(end);
    const Clock::time_point headEnd = capture.headEnd.value_or(headStart);
    const Clock::time_point replyStart = capture.replyStart.value_or(end);
    exchange.sendMs = millisecondsBetween(headStart, headEnd);
    exchange.waitMs =
        capture.headEnd ? millisecondsBetween(headEnd, std::max(headEnd, replyStart)) : 0.0;
    exchange.receiveMs = capture.replyStart ? millisecondsBetween(replyStart, end) : 0.0;
}

// The only header lines a request carries, in this order. The library adds others of its own
// (User-Agent, Accept, Accept-Encoding, and Expect where a release still does); they never
// reach the wire. Made once, so that looking them up builds no key.
const std::string kWireHeaders[] = {"Host", "Content-Type", "Content-Length", "Connection"};

// Writes the head's header lines and the empty line that ends the head, where the release lets
// the client write them: one piece of text, one write.
// While recording, the lines written are kept, and the moments the head was written.
template <typename Client>
auto keepHeadersToTheWire(Client& client, Capture* capture, int)
    -> decltype(client.set_header_writer(nullptr), void()) {
    client.set_header_writer([capture](auto& stream, auto& headers) {
        if (capture != nullptr) {
            capture->headStart = Clock::now();
        }
        std::string text;
        text.reserve(160);
        for (const std::string& name : kWireHeaders) {
            const auto lines = headers.equal_range(name);
            for (auto line = lines.first; line != lines.second; ++line) {
                text.append(name).append(": ").append(line->second).append("\r\n");
                if (capture != nullptr) {
                    capture->exchange->requestHeaders.push_back({name, line->second});
                }
            }
        }
        text.append("\r\n");
        const auto written = stream.write(text.data(), text.size());
        if (capture != nullptr) {
            capture->headEnd = Clock::now();
        }
        return written;
    });
}
template <typename Client>
void keepHeadersToTheWire(Client&, Capture*, long) {}

// Caps what the library reads of a reply it holds whole, where the release has the setting.
template <typename Client>
auto capPayload(Client& client, std::size_t bytes, int)
    -> decltype(client.set_payload_max_length(bytes), void()) {
    client.set_payload_max_length(bytes);
}
template <typename Client>
void capPayload(Client&, std::size_t, long) {}

// What the reply's head said; its reason phrase and header lines only while recording.
struct ReplyHead {
    bool arrived = false;
    int status = 0;
    std::string server;
    std::string reason;
    std::vector<RecordedHeader> headers;
};

ReplyHead headOf(const httplib::Response& response, const Capture* capture) {
    ReplyHead head{true, response.status, response.get_header_value("Server"), {}, {}};
    if (capture != nullptr) {
        head.reason = response.reason;
        head.headers = sortedHeaders(response.headers);
    }
    return head;
}

// A reply's body as it comes in, held up to kMaxReplyBody bytes. The library holds no body of
// its own, so nothing is set aside for the length a reply announces (a reply that announces a
// terabyte and sends a few bytes costs a few bytes). It also keeps the exchange's deadline: the
// library's own bound does not end a body that keeps coming, as once its time is spent it
// still reads whatever is already waiting.
struct ReplyBody {
    ReplyBody(std::chrono::steady_clock::time_point until, Capture* capturing)
        : deadline(until), capture(capturing) {}

    // Takes the next piece; false once the body is past the cap (the rest is not held, but
    // for a recording, which keeps the body as far as the cap).
    bool take(const char* data, std::size_t length) {
        if (capture != nullptr) {
            capture->replySeen();
        }
        if (tooLarge || text.size() + length > kMaxReplyBody) {
            if (capture != nullptr && !tooLarge) {
                capture->cutBody = std::move(text);
                capture->cutBody.append(data, kMaxReplyBody - capture->cutBody.size());
            }
            tooLarge = true;
            text.clear();
            return false;
        }
        text.append(data, length);
        return true;
    }

    // False once the exchange's time is spent: the reading ends there, the reply unfinished.
    bool inTime() const { return std::chrono::steady_clock::now() < deadline; }

    std::string text;
    bool tooLarge = false;
    std::chrono::steady_clock::time_point deadline;
    Capture* capture;
};

// A GET stops at the cap: its head came first, so the status survives a body cut short. The
// cap also bounds its reading past the deadline to one cap's worth, however fast the body
// comes, so that whether a long reply's status counts does not depend on the machine's speed.
httplib::Result sendGet(httplib::Client& client, const std::string& path, ReplyHead& head,
                        ReplyBody& body) {
    return client.Get(
        path,
        [&head, &body](const httplib::Response& response) {
            if (body.capture != nullptr) {
                body.capture->replySeen();
            }
            head = headOf(response, body.capture);
            return true;
        },
        [&body](const char* data, std::size_t length) { return body.take(data, length); });
}

// A PUT or POST reads its reply to the end, within the exchange's time, and holds no more than
// the cap: the library reports no status for a reply whose body was cut off, so a body still
// coming at the deadline makes the exchange a Read failure.
template <typename Client>
auto sendWithBody(Client& client, HttpMethod method, const std::string& path,
                  const std::string& content, ReplyBody& body, int)
    -> decltype(client.Post(path, httplib::Headers(), content, "", httplib::ContentReceiver())) {
    const auto receiver = [&body](const char* data, std::size_t length) {
        body.take(data, length);
        return body.inTime();
    };
    return method == HttpMethod::Put
               ? client.Put(path, httplib::Headers(), content, "application/json", receiver)
               : client.Post(path, httplib::Headers(), content, "application/json", receiver);
}
// Releases without a receiver for PUT and POST replies hold the body whole, capped by the
// library where the release can.
template <typename Client>
httplib::Result sendWithBody(Client& client, HttpMethod method, const std::string& path,
                             const std::string& content, ReplyBody& body, long) {
    capPayload(client, kMaxReplyBody, 0);
    httplib::Result result = method == HttpMethod::Put
                                 ? client.Put(path, content, "application/json")
                                 : client.Post(path, content, "application/json");
    if (result) {
        body.take(result->body.data(), result->body.size());
    }
    return result;
}

// Runs `prepare` on each socket of a request to a loopback host before it connects. The
// library's client sets no socket options of its own (only its server does), so this hook
// replaces nothing.
void prepareLoopbackSockets(httplib::Client& client, const std::string& host,
                            const ConnectPreparation& prepare) {
    if (!prepare || !isLoopbackHost(host)) {
        return;
    }
    client.set_socket_options([&prepare](auto socket) {
        std::string error;
        if (!prepare(static_cast<std::uintptr_t>(socket), error)) {
            common::logDebug("Loopback connect not prepared, a closed port may be slow to refuse: ",
                             error);
        }
    });
}

HttpOutcome failure(TransportError error, std::string text) {
    HttpOutcome outcome;
    outcome.error = error;
    outcome.errorText = std::move(text);
    return outcome;
}

// Hands the captured exchange to the outcome, with what the outcome says of the reply.
void finishCapture(std::unique_ptr<Capture> capture, const ReplyHead& head, const ReplyBody& reply,
                   HttpOutcome& outcome) {
    if (!capture) {
        return;
    }
    RecordedExchange& exchange = *capture->exchange;
    putTimings(*capture, exchange);
    exchange.responded = outcome.responded;
    exchange.error = outcome.errorText;
    if (outcome.responded) {
        exchange.status = outcome.status;
        exchange.statusText = head.reason;
        exchange.responseHeaders = head.headers;
        exchange.responseBody = reply.tooLarge ? std::move(capture->cutBody) : outcome.body;
    }
    outcome.recorded = std::move(capture->exchange);
}

HttpOutcome exchange(const std::string& host, int port, HttpMethod method, const std::string& path,
                     RequestTimeouts timeouts, const std::string& body,
                     const ConnectPreparation& prepare) {
    const auto whole =
        std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.connect + timeouts.read);
    std::unique_ptr<Capture> capture =
        exchangeRecordingOn() ? startCapture(host, port, method, path, body) : nullptr;
    ReplyBody reply(std::chrono::steady_clock::now() + whole, capture.get());
    httplib::Client client(host, port);
    prepareLoopbackSockets(client, host, prepare);
    keepHeadersToTheWire(client, capture.get(), 0);
    client.set_connection_timeout(timeouts.connect);
    client.set_read_timeout(timeouts.read);
    // The whole exchange, however the peer feeds it: each wait gets at most what is left, and
    // the body's receiver stops at the same deadline.
    client.set_max_timeout(whole);

    ReplyHead head;
    const httplib::Result result = method == HttpMethod::Get
                                       ? sendGet(client, path, head, reply)
                                       : sendWithBody(client, method, path, body, reply, 0);
    if (result) {
        head = headOf(*result, capture.get());
    } else if (!(head.arrived && reply.tooLarge)) {
        const LibraryErrorKind sorted = sortedKind(result.error());
        HttpOutcome outcome = failure(sorted.kind, sorted.text);
        finishCapture(std::move(capture), head, reply, outcome);
        return outcome;
    }
    HttpOutcome outcome;
    outcome.responded = true;
    outcome.status = head.status;
    outcome.server = std::move(head.server);
    outcome.bodyTooLarge = reply.tooLarge;
    outcome.body = std::move(reply.text);
    finishCapture(std::move(capture), head, reply, outcome);
    return outcome;
}

}  // namespace

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body) {
    return sendRequest(host, port, method, path, timeouts, body, prepareLoopbackConnect);
}

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts, const std::string& body,
                        const ConnectPreparation& prepare) {
    // The last line of defence: the exchange is built so that no reply makes the library throw,
    // and escapedLibraryExceptions() lets the tests check that none did.
    try {
        return exchange(host, port, method, path, timeouts, body, prepare);
    } catch (const std::exception& e) {
        ++escapedExceptions;
        return failure(TransportError::Read, std::string("HTTP library failed: ") + e.what());
    }
}

std::vector<LibraryErrorKind> libraryErrorKinds() {
    std::vector<LibraryErrorKind> kinds;
    for (int number = 0; number < kMaxErrorKinds; ++number) {
        const auto error = static_cast<httplib::Error>(number);
        if (httplib::to_string(error) != kUndeclaredKind) {
            kinds.push_back(sortedKind(error));
        }
    }
    return kinds;
}

std::uint64_t escapedLibraryExceptions() {
    return escapedExceptions.load();
}

}  // namespace vantrel::steamvr
