// One HTTP exchange with the driver: a fresh client, fixed time-outs, one request, the outcome
// classified. Nothing survives from one request to the next and no thread is started. The whole
// exchange ends within the connection time-out plus the read time-out, whatever the peer does:
// the library bounds each wait, and a body that keeps coming however fast is ended by the
// receiver below. Only Host, Content-Type, Content-Length and Connection go on the wire, and
// the body is sent with the head: the client never waits for "100 Continue". Reply bodies pass
// through a receiver that holds at most kMaxReplyBody bytes, whatever length the reply
// announces: a GET stops reading there (past the deadline it reads at most that much), a PUT or
// POST reads on to the end of the reply and drops the rest, so that its status still counts,
// and stops at the deadline: a body not whole by then is a Read failure. Before each connect
// to a loopback host (isLoopbackHost), the socket is prepared so that a closed port is refused
// at once on every system (loopback_connect.h). No exception leaves an exchange.
//
// While exchanges are recorded, each outcome carries what went over the wire: the request's
// method, path, the header lines the client wrote and its body; the reply's status, reason
// phrase, header lines (sorted by name: the library keeps them in no order) and body as read
// (up to kMaxReplyBody); when it began (UTC, milliseconds) and three measured times. Send is
// the writing of the request's head (the connection is made before it and not counted); wait
// runs from there to the first sign of the reply (a GET's head, a PUT's or POST's first body
// piece; the library tells no moment between the head and the body of those, nor after the
// request's last byte, so the body's write on a loopback socket, microseconds, counts here);
// receive from there to the end of the exchange. A time whose start never came is 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "steamvr/driver/recording_format.h"

namespace vantrel::steamvr {

// The driver's replies are a few hundred bytes; no more of a longer body is held.
constexpr std::size_t kMaxReplyBody = 1024 * 1024;

enum class HttpMethod : std::int32_t { Get = 0, Post = 1, Put = 2 };

// Why no response arrived: the HTTP library's error kinds, as the four the client tells apart.
enum class TransportError : std::int32_t {
    None = 0,
    Connection = 1,         // refused, or nothing reachable there
    ConnectionTimeout = 2,  // TCP connection not established in time
    Read = 3,               // the request was out; the reply failed, was malformed or too slow
    Write = 4,              // the request was not sent
    Other = 5,              // a kind the library added after this client was written
};

struct RequestTimeouts {
    std::chrono::microseconds connect;
    std::chrono::microseconds read;
};

struct HttpOutcome {
    bool responded = false;  // false: a transport failure, told by `error`
    int status = 0;
    std::string body;
    bool bodyTooLarge = false;  // a read body that passed kMaxReplyBody; `body` is then empty
    std::string server;         // the reply's Server header; empty when it has none
    TransportError error = TransportError::None;
    std::string errorText;  // what went wrong, when no response arrived
    // The exchange as it went over the wire, while exchanges are recorded (exchange_recording.h);
    // nothing otherwise. Its operation and outcome are filled in by recordOutcome.
    std::shared_ptr<RecordedExchange> recorded;

    bool ok() const { return responded && status == 200; }
};

// Sends one request to host:port. PUT and POST carry `body` as "application/json" (also when
// empty); GET sends no body. Never throws.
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

// How the client sorts one error kind of the HTTP library: its number, the library's own name
// for it, and the client's kind and text.
struct LibraryErrorKind {
    int number = 0;
    std::string libraryText;
    TransportError kind = TransportError::Other;
    std::string text;
};

// Every error kind that the release in use declares, in the library's order.
std::vector<LibraryErrorKind> libraryErrorKinds();

// How many exchanges ended in an exception that the library let out (each one a Read failure
// whose text names it). The client keeps faults from getting that far; a count above zero
// means one did.
std::uint64_t escapedLibraryExceptions();

}  // namespace vantrel::steamvr
