#include "steamvr/driver/http_request.h"

#include <httplib.h>

#include "steamvr/driver/request_deadline.h"

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) || defined(CPPHTTPLIB_ZLIB_SUPPORT) || \
    defined(CPPHTTPLIB_BROTLI_SUPPORT)
#error "the HTTP library is used without TLS or compression (cmake/HttplibHeader.cmake)"
#endif

namespace vantrel::steamvr {
namespace {

TransportError classify(httplib::Error error) {
    switch (error) {
        case httplib::Error::Success:
            return TransportError::None;
        case httplib::Error::Connection:
            return TransportError::Connection;
        case httplib::Error::ConnectionTimeout:
            return TransportError::ConnectionTimeout;
        case httplib::Error::Read:
            return TransportError::Read;
        case httplib::Error::Write:
            return TransportError::Write;
        default:
            return TransportError::Other;
    }
}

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

httplib::Request makeRequest(HttpMethod method, const std::string& path, const std::string& body) {
    httplib::Request request;
    request.method = methodName(method);
    request.path = path;
    if (method != HttpMethod::Get) {
        request.set_header("Content-Type", "application/json");
        request.body = body;
    }
    return request;
}

// Once the deadline has stopped the exchange, a failure after the connection was made is a
// reply that did not arrive in time.
TransportError failureKind(httplib::Error error, bool deadlineExpired) {
    const TransportError kind = classify(error);
    if (deadlineExpired && kind != TransportError::Connection &&
        kind != TransportError::ConnectionTimeout) {
        return TransportError::Read;
    }
    return kind == TransportError::None ? TransportError::Other : kind;
}

}  // namespace

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body) {
    const auto deadline = RequestDeadline::Clock::now() + timeouts.connect + timeouts.read;
    httplib::Client client(host, port);
    client.set_connection_timeout(timeouts.connect);
    client.set_read_timeout(timeouts.read);

    HttpOutcome outcome;
    httplib::Request request = makeRequest(method, path, body);
    request.content_receiver = [&outcome](const char* data, size_t length, uint64_t, uint64_t) {
        if (outcome.body.size() + length > kMaxReplyBody) {
            outcome.bodyTooLarge = true;
            return false;
        }
        outcome.body.append(data, length);
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    bool sent = false;
    bool expired = false;
    {
        const RequestDeadline guard(deadline, [&client] { client.stop(); });
        sent = client.send(request, response, error);
        expired = guard.expired();
    }

    if (outcome.bodyTooLarge) {
        outcome.body.clear();
        outcome.body.shrink_to_fit();
    } else if (!sent) {
        outcome.body.clear();
        outcome.error = failureKind(error, expired);
        return outcome;
    }
    outcome.responded = true;
    outcome.status = response.status;
    outcome.server = response.get_header_value("Server");
    return outcome;
}

}  // namespace vantrel::steamvr
