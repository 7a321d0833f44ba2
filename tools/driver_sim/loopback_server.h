// A small HTTP/1.1 server on 127.0.0.1 for the substitute driver: one request per connection,
// JSON error bodies, caps on request heads and bodies, and the power to close a connection
// without any reply. One reception thread reads every request whole (within a deadline) before a
// worker takes it, so slow or silent clients never hold a worker. It needs no HTTP library:
// http_message.h reads requests and writes replies, socket_io.h carries them (POSIX or Winsock).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/driver_sim/http_message.h"
#include "tools/driver_sim/request_head.h"

namespace vantrel::sim {

struct HttpRoute {
    std::string method;  // "GET", "POST" or "PUT"
    std::string path;    // exact path, e.g. "/health"
};

struct HttpRequest {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
};

struct HttpReply {
    int status = 200;
    std::string body;  // JSON; left out of the reply for 204 and 304
    ReplyHead head;    // the reason phrase and the body's type, when not the server's own
};

// The connection a request arrived on, for the route handler.
class IHttpConnection {
public:
    virtual ~IHttpConnection() = default;
    // Waits `delay`; false when the server is stopping (the wait ends at once then).
    virtual bool waitFor(std::chrono::milliseconds delay) = 0;
    // Closes the connection without writing any reply; the handler's reply is discarded.
    virtual void dropReply() = 0;
};

// One finished request, for logging just before its reply is written. `method` and `path` are
// empty when the request line could not be read; `path` is the exact one (shortenedPath makes it
// fit a log line).
struct HttpLogEntry {
    std::string method;
    std::string path;
    int status = 0;
    bool dropped = false;
    std::string contentType;  // of the request
    std::string requestBody;
    std::string replyBody;                             // empty when dropped
    std::chrono::system_clock::time_point receivedAt;  // when the request had arrived whole
    std::chrono::steady_clock::duration elapsed{};     // from then until the reply was ready
};

struct LoopbackServerSetup {
    std::vector<HttpRoute> routes;
    bool everyRoute = false;  // the handler takes every request, whatever `routes` say
    std::function<HttpReply(const HttpRequest&, IHttpConnection&)> handler;
    // Called for every request whose head was read, before its body is read or it is routed.
    std::function<void(const std::string& method, const std::string& path)> onRequest;
    std::function<void(const HttpLogEntry&)> onLog;  // may be empty
    std::size_t maxBodyBytes = 64 * 1024;
    HeadLimits headLimits;
    // A request's head and body must arrive whole within this time of its connection (408).
    std::chrono::milliseconds requestDeadline{2000};
    // Connections being read at once; beyond them new ones wait in the system's queue.
    std::size_t maxConnections = 512;
    int workers = 16;
};

class LoopbackServer {
public:
    explicit LoopbackServer(LoopbackServerSetup setup);
    ~LoopbackServer();  // stops
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1 on the first free port of first..last and starts serving on background
    // threads. False, with lastError(), when no port could be bound.
    bool start(int first, int last);
    int port() const { return port_; }
    const std::string& lastError() const { return lastError_; }
    // Stops accepting, ends waits and unfinished requests, joins every thread. Idempotent.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string lastError_;
};

}  // namespace vantrel::sim
