#include "steamvr/driver/http_request.h"

#include <httplib.h>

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

void setTimeout(httplib::Client& client, std::chrono::microseconds value, bool connect) {
    const auto sec = static_cast<time_t>(value.count() / 1000000);
    const auto usec = static_cast<time_t>(value.count() % 1000000);
    if (connect) {
        client.set_connection_timeout(sec, usec);
    } else {
        client.set_read_timeout(sec, usec);
    }
}

}  // namespace

HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body) {
    static constexpr const char* kJson = "application/json";
    httplib::Client client(host, port);
    setTimeout(client, timeouts.connect, true);
    setTimeout(client, timeouts.read, false);

    httplib::Result result = [&] {
        switch (method) {
            case HttpMethod::Post:
                return client.Post(path.c_str(), body, kJson);
            case HttpMethod::Put:
                return client.Put(path.c_str(), body, kJson);
            case HttpMethod::Get:
            default:
                return client.Get(path.c_str());
        }
    }();

    HttpOutcome outcome;
    if (!result) {
        outcome.error = classify(result.error());
        if (outcome.error == TransportError::None) {
            outcome.error = TransportError::Other;
        }
        return outcome;
    }
    outcome.responded = true;
    outcome.status = result->status;
    outcome.server = result->get_header_value("Server");
    outcome.body = std::move(result->body);
    return outcome;
}

}  // namespace vantrel::steamvr
