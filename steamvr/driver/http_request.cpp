#include "steamvr/driver/http_request.h"

#include <httplib.h>

#include <chrono>
#include <optional>
#include <utility>

#include "common/logger.h"
#include "steamvr/driver/loopback_connect.h"
#include "steamvr/driver/loopback_host.h"

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) || defined(CPPHTTPLIB_WOLFSSL_SUPPORT) || \
    defined(CPPHTTPLIB_MBEDTLS_SUPPORT) || defined(CPPHTTPLIB_ZLIB_SUPPORT) ||    \
    defined(CPPHTTPLIB_BROTLI_SUPPORT) || defined(CPPHTTPLIB_ZSTD_SUPPORT)
#error "the HTTP library is used without TLS or compression (cmake/Httplib.cmake)"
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
};

// Every kind a supported release reports, as one of the four the client tells apart: failures
// on the way to a connection, a connection that did not come in time, the request not sent,
// and everything that went wrong once the request was out (the reply cut, malformed, too long
// or too slow). TLS, proxies and redirects are not used; their kinds count where they would
// occur. A kind no row names (a newer release's) is Other.
const ErrorRow kErrorKinds[] = {
    {VANTREL_HTTPLIB_ERROR(Success), TransportError::None},
    {VANTREL_HTTPLIB_ERROR(Connection), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(BindIPAddress), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(ProxyConnection), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(SSLConnection), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(SSLLoadingCerts), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(SSLServerVerification), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(SSLServerHostnameVerification), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(ExceedMaxSocketDescriptorCount), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(UnsupportedAddressFamily), TransportError::Connection},
    {VANTREL_HTTPLIB_ERROR(ConnectionTimeout), TransportError::ConnectionTimeout},
    {VANTREL_HTTPLIB_ERROR(Write), TransportError::Write},
    {VANTREL_HTTPLIB_ERROR(ExceedUriMaxLength), TransportError::Write},
    {VANTREL_HTTPLIB_ERROR(Read), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(Timeout), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(ConnectionClosed), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(ExceedMaxPayloadSize), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(InvalidHeaders), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(HTTPParsing), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(InvalidHTTPVersion), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(InvalidRequestLine), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(InvalidHTTPMethod), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(InvalidRangeHeader), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(Compression), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(Canceled), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(ExceedRedirectCount), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(UnsupportedMultipartBoundaryChars), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(MultipartParsing), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(TooManyFormDataFiles), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(ResourceExhaustion), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(OpenFile), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(Listen), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(GetSockName), TransportError::Read},
    {VANTREL_HTTPLIB_ERROR(Unknown), TransportError::Read},
};
#undef VANTREL_HTTPLIB_ERROR

// Why a request that got no response failed.
TransportError failureKind(httplib::Error error) {
    for (const ErrorRow& row : kErrorKinds) {
        if (row.error == error) {
            return row.kind == TransportError::None ? TransportError::Other : row.kind;
        }
    }
    return TransportError::Other;
}

// Caps what the library reads of a reply it holds whole (PUT and POST) where the release has
// the setting; a longer reply then fails as too long.
template <typename Client>
auto capPayload(Client& client, std::size_t bytes, int)
    -> decltype(client.set_payload_max_length(bytes), void()) {
    client.set_payload_max_length(bytes);
}
template <typename Client>
void capPayload(Client&, std::size_t, long) {}

// What the reply's head said.
struct ReplyHead {
    int status = 0;
    std::string server;
};

ReplyHead headOf(const httplib::Response& response) {
    return {response.status, response.get_header_value("Server")};
}

// A GET reads its body through a receiver that stops at kMaxReplyBody; the head comes first,
// so the status survives a body cut short.
httplib::Result sendGet(httplib::Client& client, const std::string& path, HttpOutcome& outcome,
                        ReplyHead& head) {
    return client.Get(
        path,
        [&head](const httplib::Response& response) {
            head = headOf(response);
            return true;
        },
        [&outcome](const char* data, size_t length) {
            if (outcome.body.size() + length > kMaxReplyBody) {
                outcome.bodyTooLarge = true;
                return false;
            }
            outcome.body.append(data, length);
            return true;
        });
}

httplib::Result sendWithBody(httplib::Client& client, HttpMethod method, const std::string& path,
                             const std::string& body) {
    return method == HttpMethod::Put ? client.Put(path, body, "application/json")
                                     : client.Post(path, body, "application/json");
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

}  // namespace

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body) {
    return sendRequest(host, port, method, path, timeouts, body, prepareLoopbackConnect);
}

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts, const std::string& body,
                        const ConnectPreparation& prepare) {
    httplib::Client client(host, port);
    prepareLoopbackSockets(client, host, prepare);
    client.set_connection_timeout(timeouts.connect);
    client.set_read_timeout(timeouts.read);
    // The whole exchange, however the peer feeds it: each wait gets at most what is left.
    client.set_max_timeout(
        std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.connect + timeouts.read));
    capPayload(client, kMaxWholeReply, 0);

    HttpOutcome outcome;
    ReplyHead head;
    httplib::Result result = method == HttpMethod::Get ? sendGet(client, path, outcome, head)
                                                       : sendWithBody(client, method, path, body);
    if (!result && !outcome.bodyTooLarge) {
        outcome.body.clear();
        outcome.error = failureKind(result.error());
        return outcome;
    }
    if (result) {
        head = headOf(*result);
        if (method != HttpMethod::Get) {
            outcome.bodyTooLarge = result->body.size() > kMaxReplyBody;
            outcome.body = std::move(result->body);
        }
    }
    if (outcome.bodyTooLarge) {
        outcome.body.clear();
        outcome.body.shrink_to_fit();
    }
    outcome.responded = true;
    outcome.status = head.status;
    outcome.server = std::move(head.server);
    return outcome;
}

}  // namespace vantrel::steamvr
