#include "tools/driver_sim/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace vantrel::sim {
namespace {

constexpr int kIoTimeoutMs = 5000;

std::string errnoText(int err) {
    return std::strerror(err);
}

void closeFd(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Waits until `fd` has one of `events`, the wake pipe is readable (stopping) or `timeoutMs`
// passes. True only for the socket being ready.
bool waitReady(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0 || (fds[1].revents & POLLIN)) {
            return false;
        }
        return fds[0].revents != 0;
    }
}

// The accepted socket (non-blocking) as cpp-httplib's stream, with every wait bounded by the
// time-out and cut short by the server's wake pipe.
class ConnectionStream final : public httplib::Stream, public IHttpConnection {
public:
    ConnectionStream(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    bool is_readable() const override {
        return begin_ != end_ || waitReady(fd_, POLLIN, wakeFd_, kIoTimeoutMs);
    }
    bool is_writable() const override {
        return !dropped_ && waitReady(fd_, POLLOUT, wakeFd_, kIoTimeoutMs);
    }

    // The HTTP library reads the request head one byte at a time; serve those reads from a
    // buffer rather than with a system call each.
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (size >= sizeof buffer_) {
                return receive(ptr, size);
            }
            const ssize_t n = receive(buffer_, sizeof buffer_);
            if (n <= 0) {
                return n;
            }
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t taken = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, taken);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n >= 0) {
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                !waitReady(fd_, POLLIN, wakeFd_, kIoTimeoutMs)) {
                return -1;
            }
        }
    }

    // Writes everything or fails: cpp-httplib does not always retry a short write.
    ssize_t write(const char* ptr, size_t size) override {
        if (dropped_) {
            return -1;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                waitReady(fd_, POLLOUT, wakeFd_, kIoTimeoutMs)) {
                continue;
            }
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(&::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(&::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

    bool waitFor(std::chrono::milliseconds delay) override {
        pollfd wake{wakeFd_, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return true;
            }
            const int rc = ::poll(
                &wake, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60 * 60 * 1000)));
            if (rc > 0) {
                return false;
            }
        }
    }
    void dropReply() override { dropped_ = true; }
    bool dropped() const { return dropped_; }

private:
    using AddressOf = int (*)(int, sockaddr*, socklen_t*);
    void address(AddressOf get, std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = -1;
        if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }
    }

    int fd_;
    int wakeFd_;
    bool dropped_ = false;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The connection whose request this thread is serving; the route handlers and the request log
// run on that thread.
thread_local ConnectionStream* tConnection = nullptr;

std::string errorBody(const std::string& error, const std::string& reason, bool withField) {
    nlohmann::json body = {{"error", error}, {"reason", reason}};
    if (withField) {
        body["field"] = "body";
    }
    return dumpJson(body);
}

bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string dumpJson(const nlohmann::json& value) {
    return common::jsonText(value);
}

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
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wakeError_ = errno;
        }
        configure();
    }

    ~Impl() {
        closeFd(listenFd_);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
    }

    bool bind(int first, int last, int* port, std::string* error);
    void run();
    void stop();

private:
    void configure();
    void respond(const httplib::Request& req, httplib::Response& res, const std::string& body);
    bool isRoute(const std::string& method, const std::string& path) const;
    void acceptLoop();
    void workerLoop();
    void serveConnection(int fd);

    LoopbackServerSetup setup_;
    RequestProcessor processor_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};  // written once by stop(); every wait also polls its read end
    int wakeError_ = 0;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<int> pending_;
    bool stopping_ = false;
    std::thread acceptor_;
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

    // Runs before cpp-httplib reads a body. It counts the request and answers at once what
    // must not reach the body reader: chunked bodies (which the size cap would not bound), a
    // malformed Content-Length, and a POST or PUT without any length, which HTTP/1.1 takes as
    // an empty body where cpp-httplib would wait for the connection to close.
    processor_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        using Handled = httplib::Server::HandlerResponse;
        if (setup_.onRequest) {
            setup_.onRequest(req.method, req.path);
        }
        if (req.has_header("Transfer-Encoding")) {
            res.status = 400;
            res.set_content(errorBody("unsupported_body",
                                      "chunked request bodies are not accepted; send "
                                      "Content-Length",
                                      true),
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
    });

    // Every failure reply carries a JSON body; an oversized body is a 400 like any bad body.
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
            if (res.status == 404) {
                res.set_content(
                    errorBody("not_found", "no route " + req.method + " " + req.path, false),
                    "application/json");
            } else {
                res.set_content(
                    errorBody("bad_request",
                              "request refused with status " + std::to_string(res.status), false),
                    "application/json");
            }
            return Handled::Handled;
        }));

    processor_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (setup_.onLog) {
            setup_.onLog(HttpLogEntry{req.method, req.path, res.status,
                                      tConnection != nullptr && tConnection->dropped()});
        }
    });
}

bool LoopbackServer::Impl::bind(int first, int last, int* port, std::string* error) {
    if (wakeError_ != 0) {
        *error = "cannot create a pipe: " + errnoText(wakeError_);
        return false;
    }
    if (first < 1 || last > 65535 || first > last) {
        *error = "invalid port range " + std::to_string(first) + "-" + std::to_string(last);
        return false;
    }
    int lastErrno = 0;
    for (int p = first; p <= last; ++p) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            *error = "cannot create a socket: " + errnoText(errno);
            return false;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(p));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd, 64) == 0) {
            listenFd_ = fd;
            *port = p;
            return true;
        }
        lastErrno = errno;
        ::close(fd);
    }
    *error =
        first == last
            ? "cannot listen on 127.0.0.1:" + std::to_string(first) + ": " + errnoText(lastErrno)
            : "no free port in " + std::to_string(first) + "-" + std::to_string(last) +
                  " on 127.0.0.1 (last: " + errnoText(lastErrno) + ")";
    return false;
}

void LoopbackServer::Impl::run() {
    for (int i = 0; i < std::max(1, setup_.workers); ++i) {
        workers_.emplace_back([this] { workerLoop(); });
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void LoopbackServer::Impl::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    if (wake_[1] >= 0) {
        // Never read: the pipe stays readable, so every present and future wait ends.
        const char byte = 'x';
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    queued_.notify_all();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    for (int fd : pending_) {
        ::close(fd);
    }
    pending_.clear();
    closeFd(listenFd_);
    listenFd_ = -1;
}

void LoopbackServer::Impl::acceptLoop() {
    for (;;) {
        if (!waitReady(listenFd_, POLLIN, wake_[0], -1)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(fd);
        queued_.notify_one();
    }
}

void LoopbackServer::Impl::workerLoop() {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            fd = pending_.front();
            pending_.pop_front();
        }
        serveConnection(fd);
    }
}

void LoopbackServer::Impl::serveConnection(int fd) {
    ConnectionStream stream(fd, wake_[0]);
    tConnection = &stream;
    try {
        processor_.serve(stream);
    } catch (...) {
        // A failure inside one request (such as memory running out) ends that connection only.
    }
    tConnection = nullptr;
    if (!stream.dropped()) {
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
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
