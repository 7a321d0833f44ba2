// Requests to a substitute driver on 127.0.0.1 over plain loopback sockets, for its tests. No
// HTTP library here: a test program that also links the driver client then holds the library's
// code once, built with the client's settings, never two builds of it that differ.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_socket.h"

namespace vantrel::test {

// Why a request brought no reply.
enum class SimFailure {
    None = 0,
    Connection = 1,  // no connection (refused, nothing listening)
    Read = 2,        // connected, but no whole reply (closed, reset or timed out)
    Write = 3,       // the request could not be sent
    Other = 4,
};

const char* simFailureName(SimFailure failure);

struct SimAnswer {
    int status = 0;
    std::string body;
};

// A reply, or the reason there is none. Reads like the HTTP library's result: true when a reply
// came, `->status` and `->body` for it, `error()` otherwise.
struct SimReply {
    SimFailure failure = SimFailure::None;
    SimAnswer answer;

    explicit operator bool() const { return failure == SimFailure::None; }
    const SimAnswer* operator->() const { return &answer; }
    SimFailure error() const { return failure; }
};

// One request on a fresh connection, as the driver client makes them: Host, Content-Type and
// Content-Length where there is a body, and Connection: close, with the body sent with the head.
// The reply is read until it is whole (its Content-Length) or the server closes, for at most
// `readTimeout`; a reply not whole by then is SimFailure::Read.
SimReply simRequest(int port, const std::string& method, const std::string& path,
                    const std::string& body = std::string(),
                    std::chrono::milliseconds readTimeout = std::chrono::seconds(5));

// The reply body as JSON; a discarded value when there is no reply or it is not JSON.
nlohmann::json replyJson(const SimReply& reply);

// Sends `bytes` on a new connection, closes the sending side, and returns everything received
// until the server closes the connection (or 3 s pass). Empty when nothing came back.
std::string rawExchange(int port, const std::string& bytes);

// A new blocking connection to 127.0.0.1:port; kNoSocket when it cannot be made. The caller
// closes it (closeSocket).
SocketHandle connectRaw(int port);
// Sends what the socket takes of `bytes`; false when the connection failed.
bool sendRaw(SocketHandle socket, const std::string& bytes);
// Everything received until the server closes the connection or `wait` passes.
std::string receiveAll(SocketHandle socket, std::chrono::milliseconds wait);

}  // namespace vantrel::test
