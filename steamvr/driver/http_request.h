// One HTTP exchange with the driver: a fresh client, fixed time-outs, one request, the outcome
// classified. Nothing survives from one request to the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::steamvr {

enum class HttpMethod : std::int32_t { Get = 0, Post = 1, Put = 2 };

// Why no response arrived; mirrors the HTTP library's error kinds that the client tells apart.
enum class TransportError : std::int32_t {
    None = 0,
    Connection = 1,         // refused or not possible
    ConnectionTimeout = 2,  // TCP connection not established in time
    Read = 3,
    Write = 4,
    Other = 5,
};

struct RequestTimeouts {
    std::chrono::microseconds connect;
    std::chrono::microseconds read;
};

struct HttpOutcome {
    bool responded = false;  // false: a transport failure, told by `error`
    int status = 0;
    std::string body;
    std::string server;  // the reply's Server header; empty when it has none
    TransportError error = TransportError::None;

    bool ok() const { return responded && status == 200; }
};

// Sends one request to host:port. PUT and POST carry `body` as "application/json" (also when
// empty); GET sends no body. Never throws for network failures.
HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body = std::string());

}  // namespace vantrel::steamvr
