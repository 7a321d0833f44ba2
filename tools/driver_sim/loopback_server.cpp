#include "tools/driver_sim/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "tools/driver_sim/socket_io.h"

namespace vantrel::sim {
namespace {

// The server subclasses httplib::Server to reach its protected process_request and implements
// its Stream: that lets this front own the sockets (one reception loop for POSIX and Winsock that
// reads each request whole under a deadline before a worker is spent on it) while the library
// still parses requests and writes replies. Both are internals that change between releases, so
// the build insists on the release this was written against.
constexpr bool sameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
static_assert(sameText(CPPHTTPLIB_VERSION, "0.11.4"),
              "loopback_server.cpp drives cpp-httplib 0.11.4's Server::process_request and "
              "Stream; check both against this cpp-httplib release and update the version here");

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 5000;
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxReadPerTurn = 64 * 1024;  // per connection, so one cannot hog a turn
// A body over the cap but no larger than this is still read (and thrown away) so that the
// client, which writes it all before reading, gets the refusal rather than a reset.
constexpr std::uint64_t kMaxDiscardedBody = 16 * 1024 * 1024;

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60 * 60 * 1000));
}

std::string errorBody(const std::string& error, const std::string& reason, bool withField) {
    nlohmann::json body = {{"error", error}, {"reason", reason}};
    if (withField) {
        body["field"] = "body";
    }
    return common::jsonText(body);
}

bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Requests refused by the reception loop, before the HTTP library sees them.
enum class Refusal : std::int32_t {
    Timeout = 0,
    LineTooLong = 1,
    HeadTooLarge = 2,
};

struct RefusalReply {
    Refusal refusal;
    int status;
    const char* statusText;
    const char* error;
    const char* reason;
};

const RefusalReply kRefusals[] = {
    {Refusal::Timeout, 408, "Request Timeout", "request_timeout",
     "the request did not arrive whole in time"},
    {Refusal::LineTooLong, 414, "URI Too Long", "uri_too_long", "the request line is too long"},
    {Refusal::HeadTooLarge, 431, "Request Header Fields Too Large", "headers_too_large",
     "the request head is too large or has too many header lines"},
};

const RefusalReply& refusalReply(Refusal refusal) {
    for (const RefusalReply& reply : kRefusals) {
        if (reply.refusal == refusal) {
            return reply;
        }
    }
    return kRefusals[0];
}

std::string refusalText(const RefusalReply& reply) {
    const std::string body = errorBody(reply.error, reply.reason, false);
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.statusText +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A request read whole by the reception loop, for a worker.
struct ReceivedRequest {
    Socket socket;
    std::string bytes;  // the head and as much of the body as the cap keeps
};

// A received request as cpp-httplib's stream: reads come from the bytes already received (their
// end is the end of the stream), writes go to the socket with every wait bounded and cut short
// by the server's wake-up.
class ConnectionStream final : public httplib::Stream, public IHttpConnection {
public:
    ConnectionStream(const ReceivedRequest& request, const WakeSignal& wake)
        : request_(request), wake_(wake) {}

    bool is_readable() const override { return read_ < request_.bytes.size(); }
    bool is_writable() const override {
        return !dropped_ && waitForSocket(request_.socket, Want::Write, wake_, kWriteTimeoutMs) ==
                                WaitOutcome::Ready;
    }

    ssize_t read(char* ptr, size_t size) override {
        const size_t taken = std::min(size, request_.bytes.size() - read_);
        std::memcpy(ptr, request_.bytes.data() + read_, taken);
        read_ += taken;
        return static_cast<ssize_t>(taken);
    }

    // Writes everything or fails: cpp-httplib does not always retry a short write.
    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (!dropped_ && done < size) {
            const IoResult sent = sendSome(request_.socket, ptr + done, size - done);
            if (sent.status == IoStatus::Done) {
                done += sent.bytes;
            } else if (sent.status == IoStatus::Failed || !is_writable()) {
                return -1;
            }
        }
        return dropped_ ? -1 : static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        const Endpoint peer = peerEndpoint(request_.socket);
        ip = peer.ip;
        port = peer.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        const Endpoint local = localEndpoint(request_.socket);
        ip = local.ip;
        port = local.port;
    }
    socket_t socket() const override { return static_cast<socket_t>(request_.socket.handle()); }

    bool waitFor(std::chrono::milliseconds delay) override {
        const auto until = Clock::now() + delay;
        std::vector<Watch> nothing;
        for (;;) {
            const int left = millisecondsUntil(until);
            if (left <= 0) {
                return true;
            }
            if (waitForSockets(nothing, wake_, left) == WaitOutcome::Woken) {
                return false;
            }
        }
    }
    void dropReply() override { dropped_ = true; }
    bool dropped() const { return dropped_; }

private:
    const ReceivedRequest& request_;
    const WakeSignal& wake_;
    size_t read_ = 0;
    bool dropped_ = false;
};

// The connection whose request this thread is serving; the route handlers and the request log
// run on that thread.
thread_local ConnectionStream* tConnection = nullptr;
// When the worker took up the request this thread serves (it arrived whole then), for the log.
thread_local std::chrono::system_clock::time_point tReceivedAt;
thread_local Clock::time_point tReceivedSteady;

// A connection in the reception loop.
enum class Phase : std::int32_t {
    Head = 0,      // reading the request head
    Body = 1,      // reading the body its Content-Length announced
    Draining = 2,  // refused: reading and throwing away what the client still sends
};

struct Incoming {
    Incoming(Socket s, HeadLimits limits, Clock::time_point until)
        : socket(std::move(s)), head(limits), deadline(until) {}

    Socket socket;
    std::string bytes;
    HeadScanner head;
    Phase phase = Phase::Head;
    std::uint64_t bodyLeft = 0;  // body bytes still to come
    std::size_t keepBytes = 0;   // of `bytes`, once the head is whole
    Clock::time_point deadline;
};

// What the reception loop does next with a connection.
enum class Next : std::int32_t {
    Keep = 0,     // wait for more
    HandOff = 1,  // the request is whole (or will not grow): a worker serves it
    Close = 2,    // done with it, without a reply
};

}  // namespace

// cpp-httplib's server used only to parse one request from a stream, route it and write the
// reply; its own listener and thread pool stay unused.
class RequestProcessor : public httplib::Server {
public:
    bool serve(httplib::Stream& stream) {
        bool closed = false;
        return process_request(stream, /*close_connection=*/true, closed, nullptr);
    }
};

class LoopbackServer::Impl {
public:
    explicit Impl(LoopbackServerSetup setup) : setup_(std::move(setup)) {
        wakeReady_ = wake_.open(&wakeError_);  // starts the system's sockets too
        configure();
    }

    bool bind(int first, int last, int* port, std::string* error);
    void run();
    void stop();

private:
    void configure();
    void addRoutes();
    void refuseBeforeBody();
    void describeFailures();
    void logRequests();
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    void respond(const httplib::Request& req, httplib::Response& res, const std::string& body);
    bool isRoute(const std::string& method, const std::string& path) const;

    void receiveLoop();
    bool acceptWaiting();
    Next readFrom(Incoming& connection);
    Next take(Incoming& connection, const char* data, std::size_t size);
    Next headArrived(Incoming& connection);
    void refuse(Incoming& connection, Refusal refusal);
    void handOff(Incoming& connection);
    void workerLoop();
    void serve(ReceivedRequest& request);

    LoopbackServerSetup setup_;
    RequestProcessor processor_;
    Socket listener_;
    WakeSignal wake_;  // raised once by stop(); every wait watches it
    bool wakeReady_ = false;
    std::string wakeError_;
    std::vector<std::unique_ptr<Incoming>> incoming_;  // the reception thread's alone

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<ReceivedRequest> ready_;
    bool stopping_ = false;
    std::thread receiver_;
    std::vector<std::thread> workers_;
};

bool LoopbackServer::Impl::isRoute(const std::string& method, const std::string& path) const {
    return std::any_of(setup_.routes.begin(), setup_.routes.end(),
                       [&](const HttpRoute& r) { return r.method == method && r.path == path; });
}

void LoopbackServer::Impl::respond(const httplib::Request& req, httplib::Response& res,
                                   const std::string& body) {
    if (!tConnection) {
        res.status = 500;
        return;
    }
    const HttpReply reply = setup_.handler(
        HttpRequest{req.method, req.path, body, req.get_header_value("Content-Type")},
        *tConnection);
    if (tConnection->dropped()) {
        return;
    }
    res.status = reply.status;
    if (reply.status != 204 && reply.status != 304) {
        res.set_content(reply.body, "application/json");
    }
}

void LoopbackServer::Impl::configure() {
    processor_.set_payload_max_length(setup_.maxBodyBytes);
    addRoutes();
    refuseBeforeBody();
    describeFailures();
    logRequests();
}

void LoopbackServer::Impl::addRoutes() {
    for (const HttpRoute& route : setup_.routes) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            respond(req, res, req.body);
        };
        if (route.method == "GET") {
            processor_.Get(route.path, handler);
        } else if (route.method == "POST") {
            processor_.Post(route.path, handler);
        } else if (route.method == "PUT") {
            processor_.Put(route.path, handler);
        }
    }
}

void LoopbackServer::Impl::refuseBeforeBody() {
    processor_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
}

// Runs before cpp-httplib reads a body. It counts the request and answers at once what must not
// reach the body reader: chunked bodies (which the size cap would not bound), a malformed
// Content-Length, and a POST or PUT without any length, which HTTP/1.1 takes as an empty body
// where cpp-httplib would wait for the connection to close.
httplib::Server::HandlerResponse LoopbackServer::Impl::screen(const httplib::Request& req,
                                                              httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    if (setup_.onRequest) {
        setup_.onRequest(req.method, req.path);
    }
    if (req.has_header("Transfer-Encoding")) {
        res.status = 400;
        res.set_content(
            errorBody("unsupported_body",
                      "chunked request bodies are not accepted; send Content-Length", true),
            "application/json");
        return Handled::Handled;
    }
    if (req.has_header("Content-Length")) {
        if (isDigits(req.get_header_value("Content-Length"))) {
            return Handled::Unhandled;
        }
        res.status = 400;
        res.set_content(errorBody("bad_request", "Content-Length is not a number", true),
                        "application/json");
        return Handled::Handled;
    }
    if (req.method != "POST" && req.method != "PUT" && req.method != "PATCH" &&
        req.method != "DELETE") {
        return Handled::Unhandled;
    }
    if (isRoute(req.method, req.path)) {
        respond(req, res, std::string());
    } else {
        res.status = 404;
    }
    return Handled::Handled;
}

// Every failure reply carries a JSON body; an oversized body is a 400 like any bad body.
void LoopbackServer::Impl::describeFailures() {
    processor_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            using Handled = httplib::Server::HandlerResponse;
            if (res.status == 413) {
                res.status = 400;
                res.set_content(errorBody("payload_too_large",
                                          "request body larger than " +
                                              std::to_string(setup_.maxBodyBytes) + " bytes",
                                          true),
                                "application/json");
                return Handled::Handled;
            }
            if (!res.body.empty()) {
                return Handled::Unhandled;
            }
            const std::string reason =
                res.status == 404 ? "no route " + req.method + " " + shortenedPath(req.path)
                                  : "request refused with status " + std::to_string(res.status);
            res.set_content(
                errorBody(res.status == 404 ? "not_found" : "bad_request", reason, false),
                "application/json");
            return Handled::Handled;
        }));
}

// Logs each request just before its reply is written, so that its client never sees the reply
// before the log line (a test reads the journal right after the reply).
void LoopbackServer::Impl::logRequests() {
    processor_.set_post_routing_handler(
        [this](const httplib::Request& req, const httplib::Response& res) {
            if (setup_.onLog) {
                const bool dropped = tConnection != nullptr && tConnection->dropped();
                setup_.onLog(HttpLogEntry{req.method, req.path, res.status, dropped,
                                          req.get_header_value("Content-Type"), req.body,
                                          dropped ? std::string() : res.body, tReceivedAt,
                                          Clock::now() - tReceivedSteady});
            }
        });
}

bool LoopbackServer::Impl::bind(int first, int last, int* port, std::string* error) {
    if (!wakeReady_) {
        *error = wakeError_;
        return false;
    }
    if (first < 1 || last > 65535 || first > last) {
        *error = "invalid port range " + std::to_string(first) + "-" + std::to_string(last);
        return false;
    }
    int lastCode = 0;
    for (int p = first; p <= last; ++p) {
        Socket socket = listenOnLoopback(p, 64, &lastCode);
        if (socket.valid()) {
            listener_ = std::move(socket);
            *port = p;
            return true;
        }
    }
    const std::string reason = socketErrorText(lastCode);
    *error = first == last ? "cannot listen on 127.0.0.1:" + std::to_string(first) + ": " + reason
                           : "no free port in " + std::to_string(first) + "-" +
                                 std::to_string(last) + " on 127.0.0.1 (last: " + reason + ")";
    return false;
}

void LoopbackServer::Impl::run() {
    for (int i = 0; i < std::max(1, setup_.workers); ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
    receiver_ = std::thread([this] { receiveLoop(); });
}

void LoopbackServer::Impl::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    wake_.raise();
    queued_.notify_all();
    if (receiver_.joinable()) {
        receiver_.join();
    }
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    ready_.clear();
    incoming_.clear();
    listener_.close();
}

// The reception loop: accepts connections and reads each request whole before a worker takes
// it, so that slow clients cost a buffer here rather than a worker.
void LoopbackServer::Impl::receiveLoop() {
    std::vector<Watch> watches;
    for (;;) {
        const bool room = incoming_.size() < setup_.maxConnections;
        watches.clear();
        Clock::time_point soonest = Clock::now() + std::chrono::hours(1);
        for (const auto& connection : incoming_) {
            watches.push_back(Watch{&connection->socket, Want::Read, false});
            soonest = std::min(soonest, connection->deadline);
        }
        if (room) {
            watches.push_back(Watch{&listener_, Want::Read, false});
        }
        const WaitOutcome outcome = waitForSockets(watches, wake_, millisecondsUntil(soonest));
        if (outcome == WaitOutcome::Woken) {
            return;
        }
        if (outcome == WaitOutcome::Failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const auto now = Clock::now();
        for (std::size_t i = 0; i < incoming_.size(); ++i) {
            Incoming& connection = *incoming_[i];
            Next next = watches[i].ready ? readFrom(connection) : Next::Keep;
            if (next == Next::Keep && now >= connection.deadline) {
                if (connection.phase == Phase::Draining) {
                    next = Next::Close;
                } else {
                    refuse(connection, Refusal::Timeout);
                }
            }
            if (next == Next::HandOff) {
                handOff(connection);
            }
            if (next != Next::Keep) {
                incoming_[i].reset();
            }
        }
        incoming_.erase(std::remove(incoming_.begin(), incoming_.end(), nullptr), incoming_.end());
        if (room && watches.back().ready && !acceptWaiting()) {
            // Out of sockets or memory for now: let a moment pass rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Accepts what waits, up to the connection limit. False when accepting failed.
bool LoopbackServer::Impl::acceptWaiting() {
    while (incoming_.size() < setup_.maxConnections) {
        int error = 0;
        Socket socket = acceptConnection(listener_, &error);
        if (!socket.valid()) {
            return error == 0;
        }
        incoming_.push_back(std::make_unique<Incoming>(std::move(socket), setup_.headLimits,
                                                       Clock::now() + setup_.requestDeadline));
    }
    return true;
}

Next LoopbackServer::Impl::readFrom(Incoming& connection) {
    char chunk[kReadChunk];
    for (std::size_t turn = 0; turn < kMaxReadPerTurn; turn += sizeof chunk) {
        const IoResult got = receiveSome(connection.socket, chunk, sizeof chunk);
        if (got.status == IoStatus::WouldBlock) {
            return Next::Keep;
        }
        if (got.status == IoStatus::Failed) {
            return Next::Close;
        }
        if (got.bytes == 0) {
            // The client sent all it will: what arrived is served as it is (the HTTP library
            // answers a cut-off request), unless the connection was already refused.
            return connection.phase == Phase::Draining ? Next::Close : Next::HandOff;
        }
        const Next next = take(connection, chunk, got.bytes);
        if (next != Next::Keep) {
            return next;
        }
    }
    return Next::Keep;
}

Next LoopbackServer::Impl::take(Incoming& connection, const char* data, std::size_t size) {
    switch (connection.phase) {
        case Phase::Head:
            connection.bytes.append(data, size);
            return headArrived(connection);
        case Phase::Body: {
            const std::size_t room =
                connection.keepBytes - std::min(connection.keepBytes, connection.bytes.size());
            connection.bytes.append(data, std::min(size, room));
            connection.bodyLeft -= std::min<std::uint64_t>(size, connection.bodyLeft);
            return connection.bodyLeft == 0 ? Next::HandOff : Next::Keep;
        }
        case Phase::Draining:
            return Next::Keep;
    }
    return Next::Keep;
}

// Checks the head received so far; once it is whole, works out how much body is still to come.
// A body larger than the cap is read only to be thrown away (the stream then ends early and the
// HTTP library refuses it); one beyond any reason is not waited for.
Next LoopbackServer::Impl::headArrived(Incoming& connection) {
    switch (connection.head.scan(connection.bytes)) {
        case HeadStatus::Incomplete:
            return Next::Keep;
        case HeadStatus::LineTooLong:
            refuse(connection, Refusal::LineTooLong);
            return Next::Keep;
        case HeadStatus::TooLarge:
        case HeadStatus::TooManyHeaders:
            refuse(connection, Refusal::HeadTooLarge);
            return Next::Keep;
        case HeadStatus::Complete:
            break;
    }
    const std::size_t headBytes = connection.head.headBytes();
    const std::uint64_t length =
        connection.head.hasContentLength() ? connection.head.contentLength() : 0;
    connection.keepBytes =
        headBytes + static_cast<std::size_t>(std::min<std::uint64_t>(length, setup_.maxBodyBytes));
    const std::uint64_t arrived = connection.bytes.size() - headBytes;
    connection.bytes.resize(std::min(connection.bytes.size(), connection.keepBytes));
    if (length <= arrived || length > kMaxDiscardedBody) {
        return Next::HandOff;
    }
    connection.phase = Phase::Body;
    connection.bodyLeft = length - arrived;
    return Next::Keep;
}

// Answers a request that never reaches the HTTP library, then reads what the client still sends
// for a moment, so that closing with unread data does not reset the connection under the reply.
void LoopbackServer::Impl::refuse(Incoming& connection, Refusal refusal) {
    const RefusalReply& reply = refusalReply(refusal);
    const std::string text = refusalText(reply);
    sendSome(connection.socket, text.data(), text.size());  // small: the send buffer takes it
    shutdownSending(connection.socket);
    if (setup_.onLog) {
        const RequestLine line = readRequestLine(connection.bytes);
        HttpLogEntry entry;
        entry.method = line.method;
        entry.path = line.path;
        entry.status = reply.status;
        entry.receivedAt = std::chrono::system_clock::now();
        setup_.onLog(entry);
    }
    connection.phase = Phase::Draining;
    connection.bytes = std::string();
    connection.deadline = Clock::now() + kDrainTime;
}

void LoopbackServer::Impl::handOff(Incoming& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(ReceivedRequest{std::move(connection.socket), std::move(connection.bytes)});
    queued_.notify_one();
}

void LoopbackServer::Impl::workerLoop() {
    for (;;) {
        ReceivedRequest request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (stopping_) {
                return;
            }
            request = std::move(ready_.front());
            ready_.pop_front();
        }
        serve(request);
    }
}

void LoopbackServer::Impl::serve(ReceivedRequest& request) {
    ConnectionStream stream(request, wake_);
    tConnection = &stream;
    tReceivedAt = std::chrono::system_clock::now();
    tReceivedSteady = Clock::now();
    try {
        processor_.serve(stream);
    } catch (...) {
        // A failure inside one request (such as memory running out) ends that connection only.
    }
    tConnection = nullptr;
    if (!stream.dropped()) {
        shutdownSending(request.socket);
    }
    request.socket.close();
}

LoopbackServer::LoopbackServer(LoopbackServerSetup setup)
    : impl_(std::make_unique<Impl>(std::move(setup))) {}

LoopbackServer::~LoopbackServer() {
    stop();
}

bool LoopbackServer::start(int first, int last) {
    if (port_ != 0) {
        lastError_ = "already started";
        return false;
    }
    int port = 0;
    if (!impl_->bind(first, last, &port, &lastError_)) {
        return false;
    }
    port_ = port;
    impl_->run();
    return true;
}

void LoopbackServer::stop() {
    impl_->stop();
}

}  // namespace vantrel::sim
