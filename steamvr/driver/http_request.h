// One HTTP exchange with the driver: a fresh client, fixed time-outs, one request, the outcome
// classified. Nothing survives from one request to the next and no thread is started. The whole
// exchange ends within the connection time-out plus the read time-out, whatever the peer does
// (the library bounds it). A GET's reply body is never held beyond kMaxReplyBody bytes; the
// library hands PUT and POST replies over whole, up to kMaxWholeReply where the release has
// that setting, and a body past kMaxReplyBody is then dropped. Before each connect to a loopback
// host (isLoopbackHost), the socket is prepared so that a closed port is refused at once on
// every system (loopback_connect.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantrel::steamvr {

// The driver's replies are a few hundred bytes; a longer body is not read on.
constexpr std::size_t kMaxReplyBody = 1024 * 1024;
// How much of a PUT or POST reply the library may read before it gives up on the reply.
constexpr std::size_t kMaxWholeReply = 16 * 1024 * 1024;

enum class HttpMethod : std::int32_t { Get = 0, Post = 1, Put = 2 };

// Why no response arrived: the HTTP library's error kinds, as the four the client tells apart.
enum class TransportError : std::int32_t {
    None = 0,
    Connection = 1,         // refused or not possible
    ConnectionTimeout = 2,  // TCP connection not established in time
    Read = 3,               // reading failed, or the reply missed the deadline
    Write = 4,
    Other = 5,  // a kind the library added after this client was written
};

struct RequestTimeouts {
    std::chrono::microseconds connect;
    std::chrono::microseconds read;
};

struct HttpOutcome {
    bool responded = false;  // false: a transport failure, told by `error`
    int status = 0;
    std::string body;
    bool bodyTooLarge = false;  // a reply whose body passed kMaxReplyBody; `body` is then empty
    std::string server;         // the reply's Server header; empty when it has none
    TransportError error = TransportError::None;

    bool ok() const { return responded && status == 200; }
};

// Sends one request to host:port. PUT and POST carry `body` as "application/json" (also when
// empty); GET sends no body. Never throws for network failures.
HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts,
                        const std::string& body = std::string());

// What is done to a socket (the system's handle) before it connects to a loopback host: false,
// with the reason in `error`, when it did not take.
using ConnectPreparation = std::function<bool(std::uintptr_t socket, std::string& error)>;

// sendRequest with the preparation given instead of prepareLoopbackConnect: it runs on each
// socket of a request to a loopback host, before the connect, and never for another host. Its
// failure is logged at Debug and the request goes on.
HttpOutcome sendRequest(const std::string& host, int port, HttpMethod method,
                        const std::string& path, RequestTimeouts timeouts, const std::string& body,
                        const ConnectPreparation& prepare);

}  // namespace vantrel::steamvr
