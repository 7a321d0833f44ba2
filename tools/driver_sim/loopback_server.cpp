#include "tools/driver_sim/loopback_server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/plain_text.h"
#include "tools/driver_sim/http_message.h"
#include "tools/driver_sim/socket_io.h"

namespace vantrel::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 5000;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxReadPerTurn = 64 * 1024;  // per connection, so one cannot hog a turn
// After a refusal, what the client still sends is read and thrown away for this long or up to
// this much, so that a client that writes its whole body before it reads gets the refusal
// rather than a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr std::uint64_t kMaxDrainBytes = 1024 * 1024;

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60 * 60 * 1000));
}

// The server's own error replies. In a reason, "{cap}" stands for the body cap and "{route}"
// for the request's method and path.
struct RefusalReply {
    Refusal refusal;
    int status;
    const char* error;
    const char* reason;
    bool namesBody;  // the reply says "field": "body"
};

const RefusalReply kRefusals[] = {
    {Refusal::Timeout, 408, "request_timeout", "the request did not arrive whole in time", false},
    {Refusal::UriTooLong, 414, "uri_too_long", "the request line is too long", false},
    {Refusal::HeadTooLarge, 431, "headers_too_large",
     "the request head is too large or has too many header lines", false},
    {Refusal::Malformed, 400, "bad_request",
     "not an HTTP/1.1 request: a line METHOD /path HTTP/1.1, then header lines Name: value", false},
    {Refusal::Chunked, 400, "unsupported_body",
     "chunked request bodies are not accepted; send Content-Length", true},
    {Refusal::BadLength, 400, "bad_request", "Content-Length is not a number", true},
    {Refusal::BodyTooLarge, 400, "payload_too_large", "request body larger than {cap} bytes", true},
    {Refusal::BodyCutShort, 400, "bad_request",
     "the connection ended before the body its Content-Length announced", true},
    {Refusal::NoRoute, 404, "not_found", "no route {route}", false},
    {Refusal::ServerFault, 500, "internal_error", "the request could not be served", false},
    {Refusal::AmbiguousLength, 400, "bad_request",
     "the body's length is ambiguous: Content-Length values differ, or one comes with "
     "Transfer-Encoding",
     true},
    {Refusal::NotImplemented, 501, "not_implemented", "this server does not know the method",
     false},
    {Refusal::VersionNotSupported, 505, "http_version_not_supported",
     "only HTTP/1.1 and HTTP/1.0 are served", false},
    {Refusal::NoHost, 400, "bad_request", "an HTTP/1.1 request names its Host once", false},
};

// The method whose route serves a request: HEAD is answered as GET is.
std::string routedMethod(const std::string& method) {
    return method == "HEAD" ? "GET" : method;
}

const RefusalReply& refusalReply(Refusal refusal) {
    for (const RefusalReply& reply : kRefusals) {
        if (reply.refusal == refusal) {
            return reply;
        }
    }
    return kRefusals[0];
}

// A refusal as a reply. `route` is the request's method and path as far as they are known.
HttpReply refusedReply(Refusal refusal, const std::string& route, std::size_t maxBodyBytes) {
    const RefusalReply& reply = refusalReply(refusal);
    std::string reason = reply.reason;
    common::fillPlaceholder(reason, "{cap}", std::to_string(maxBodyBytes));
    common::fillPlaceholder(reason, "{route}", route);
    nlohmann::json body = {{"error", reply.error}, {"reason", reason}};
    if (reply.namesBody) {
        body["field"] = "body";
    }
    return HttpReply{reply.status, common::jsonText(body), {}};
}

// A request read whole by the reception loop, for a worker.
struct ReceivedRequest {
    Socket socket;
    std::string bytes;  // the head and as much of the body as the cap keeps
};

// The connection a worker serves: waits and writes are bounded and cut short by the server's
// wake-up.
class WorkerConnection final : public IHttpConnection {
public:
    WorkerConnection(const Socket& socket, const WakeSignal& wake) : socket_(socket), wake_(wake) {}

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

    // Writes all of `text`; false when the client stopped taking it or the server stops.
    bool send(const std::string& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const IoResult sent = sendSome(socket_, text.data() + done, text.size() - done);
            if (sent.status == IoStatus::Done) {
                done += sent.bytes;
            } else if (sent.status == IoStatus::Failed ||
                       waitForSocket(socket_, Want::Write, wake_, kWriteTimeoutMs) !=
                           WaitOutcome::Ready) {
                return false;
            }
        }
        return true;
    }

private:
    const Socket& socket_;
    const WakeSignal& wake_;
    bool dropped_ = false;
};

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
    std::uint64_t drained = 0;   // bytes thrown away since the refusal
    Clock::time_point deadline;
};

// What the reception loop does next with a connection.
enum class Next : std::int32_t {
    Keep = 0,     // wait for more
    HandOff = 1,  // the request is whole (or will not grow): a worker serves it
    Close = 2,    // done with it, without a reply
};

}  // namespace

class LoopbackServer::Impl {
public:
    explicit Impl(LoopbackServerSetup setup) : setup_(std::move(setup)) {
        wakeReady_ = wake_.open(&wakeError_);  // starts the system's sockets too
        limits_.maxBodyBytes = setup_.maxBodyBytes;
    }

    bool bind(int first, int last, int* port, std::string* error);
    void run();
    void stop();

private:
    void receiveLoop();
    bool acceptWaiting();
    Next readFrom(Incoming& connection);
    Next take(Incoming& connection, const char* data, std::size_t size);
    Next headArrived(Incoming& connection);
    void refuse(Incoming& connection, Refusal refusal, const ParsedRequest* head = nullptr);
    void handOff(Incoming& connection);

    void workerLoop();
    void serve(ReceivedRequest& request);
    HttpReply answer(const std::string& bytes, WorkerConnection& connection, HttpLogEntry& entry);
    void recordRequest(const ParsedRequest* request, const std::string& bytes, HttpLogEntry& entry);
    bool isRoute(const std::string& method, const std::string& path) const;

    LoopbackServerSetup setup_;
    MessageLimits limits_;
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
            // The client sent all it will: what arrived is served as it is (a worker answers a
            // cut-off request), unless the connection was already refused.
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
            connection.drained += size;
            return connection.drained > kMaxDrainBytes ? Next::Close : Next::Keep;
    }
    return Next::Keep;
}

// Checks the head received so far; once it is whole, refuses it at once if the head alone says
// so (a body over the cap included), or works out how much body is still to come. A client that
// expects "100 Continue" gets it before its body, or its refusal without sending the body.
Next LoopbackServer::Impl::headArrived(Incoming& connection) {
    switch (connection.head.scan(connection.bytes)) {
        case HeadStatus::Incomplete:
            return Next::Keep;
        case HeadStatus::LineTooLong:
            refuse(connection, Refusal::UriTooLong);
            return Next::Keep;
        case HeadStatus::TooLarge:
        case HeadStatus::TooManyHeaders:
            refuse(connection, Refusal::HeadTooLarge);
            return Next::Keep;
        case HeadStatus::Complete:
            break;
    }
    const std::size_t headBytes = connection.head.headBytes();
    const ParsedRequest head =
        parseHead(std::string_view(connection.bytes).substr(0, headBytes), limits_);
    if (head.refusal) {
        refuse(connection, *head.refusal, &head);
        return Next::Keep;
    }
    const std::uint64_t length =
        connection.head.hasContentLength() ? connection.head.contentLength() : 0;
    connection.keepBytes =
        headBytes + static_cast<std::size_t>(std::min<std::uint64_t>(length, setup_.maxBodyBytes));
    const std::uint64_t arrived = connection.bytes.size() - headBytes;
    connection.bytes.resize(std::min(connection.bytes.size(), connection.keepBytes));
    if (length <= arrived) {
        return Next::HandOff;
    }
    if (connection.head.expectsContinue() && arrived == 0) {
        // The client holds its body back for a word from us: a body within the cap (any other
        // was refused above) is asked for.
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        sendSome(connection.socket, kContinue.data(), kContinue.size());  // small, as a refusal
    }
    connection.phase = Phase::Body;
    connection.bodyLeft = length - arrived;
    return Next::Keep;
}

// Answers a request refused while it arrives (`head` when its head was read), then reads what
// the client still sends for a moment, so that closing with unread data does not reset the
// connection under the reply.
void LoopbackServer::Impl::refuse(Incoming& connection, Refusal refusal,
                                  const ParsedRequest* head) {
    HttpLogEntry entry;
    recordRequest(head, connection.bytes, entry);
    const HttpReply reply =
        refusedReply(refusal, entry.method + " " + shortenedPath(entry.path), setup_.maxBodyBytes);
    entry.status = reply.status;
    entry.replyBody = reply.body;
    entry.receivedAt = std::chrono::system_clock::now();
    // Logged before the reply goes out, as every reply is: a client that has its reply can
    // count on the line being there.
    if (setup_.onLog) {
        setup_.onLog(entry);
    }
    const std::string text = replyText(reply.status, reply.body, entry.method == "HEAD");
    sendSome(connection.socket, text.data(), text.size());  // small: the send buffer takes it
    shutdownSending(connection.socket);
    connection.phase = Phase::Draining;
    connection.bytes = std::string();
    connection.drained = 0;
    connection.deadline = Clock::now() + kDrainTime;
}

// What the journal records of a request (`request` when its head was read, else whatever its
// request line in `bytes` says), and the count of its route, under the method that serves it.
void LoopbackServer::Impl::recordRequest(const ParsedRequest* request, const std::string& bytes,
                                         HttpLogEntry& entry) {
    if (request == nullptr || !request->headRead) {
        const RequestLine line = readRequestLine(bytes);
        entry.method = line.method;
        entry.path = line.path;
        return;
    }
    entry.method = request->method;
    entry.path = request->path;
    entry.contentType = request->contentType;
    entry.requestBody = request->body;
    if (setup_.onRequest) {
        setup_.onRequest(routedMethod(request->method), request->path);
    }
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
    if (request.bytes.empty()) {
        request.socket.close();  // the client sent nothing: there is nothing to answer
        return;
    }
    try {
        WorkerConnection connection(request.socket, wake_);
        HttpLogEntry entry;
        entry.receivedAt = std::chrono::system_clock::now();
        const auto started = Clock::now();
        HttpReply reply = answer(request.bytes, connection, entry);
        if (!statusCarriesBody(reply.status)) {
            reply.body.clear();
        }
        entry.dropped = connection.dropped();
        entry.status = entry.dropped ? 0 : reply.status;
        entry.replyBody = entry.dropped ? std::string() : reply.body;
        entry.elapsed = Clock::now() - started;
        // Logged before the reply is written, so that a client holding its reply finds the log
        // line (a test reads the journal right after the reply).
        if (setup_.onLog) {
            setup_.onLog(entry);
        }
        if (!entry.dropped) {
            connection.send(
                replyText(reply.status, reply.body, entry.method == "HEAD", reply.head));
            shutdownSending(request.socket);
        }
    } catch (...) {
        // A failure outside the route handler (such as memory running out) ends this connection
        // only.
    }
    request.socket.close();
}

// Reads the request, counts it, and refuses it or has its route answer it. Fills the log entry
// with what the request turned out to be.
HttpReply LoopbackServer::Impl::answer(const std::string& bytes, WorkerConnection& connection,
                                       HttpLogEntry& entry) {
    const ParsedRequest request = parseRequest(bytes, limits_);
    recordRequest(&request, bytes, entry);
    if (!request.headRead) {
        return refusedReply(request.refusal.value_or(Refusal::Malformed),
                            entry.method + " " + shortenedPath(entry.path), setup_.maxBodyBytes);
    }
    // HEAD is served by the GET route, and its reply goes out without the body.
    const std::string method = routedMethod(request.method);
    const std::string routeText = request.method + " " + shortenedPath(request.path);
    if (request.refusal) {
        return refusedReply(*request.refusal, routeText, setup_.maxBodyBytes);
    }
    if (!isRoute(method, request.path)) {
        return refusedReply(Refusal::NoRoute, routeText, setup_.maxBodyBytes);
    }
    try {
        return setup_.handler(HttpRequest{method, request.path, request.body, request.contentType},
                              connection);
    } catch (const std::exception&) {
        return refusedReply(Refusal::ServerFault, routeText, setup_.maxBodyBytes);
    }
}

bool LoopbackServer::Impl::isRoute(const std::string& method, const std::string& path) const {
    return setup_.everyRoute ||
           std::any_of(setup_.routes.begin(), setup_.routes.end(),
                       [&](const HttpRoute& r) { return r.method == method && r.path == path; });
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
