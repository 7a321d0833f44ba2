#include "tests/support/canned_server.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace vantrel::test {
namespace {

// Answered with 204 and never recorded: the request that warms a new server up.
constexpr const char* kWarmUpPath = "/canned-server-warm-up";

}  // namespace

struct CannedServer::Impl {
    explicit Impl(int port) : port(port) {}
    void handle(const httplib::Request& request, httplib::Response& response);

    int port;
    bool running = false;
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, CannedReply> replies;
    std::vector<RecordedRequest> requests;
};

CannedServer::CannedServer(int port) : impl_(std::make_unique<Impl>(port)) {
    Impl& impl = *impl_;
    auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.handle(request, response);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    // ctest runs each case in a process of its own, and the next case takes the same ports
    // again: connections the case before left in TIME_WAIT, from a socket that set SO_REUSEADDR
    // only (the substitute's, listenOn's), would keep this one from binding without it.
    impl.server.set_socket_options([](socket_t socket) {
        httplib::default_socket_options(socket);
        httplib::set_socket_opt(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    });
    if (!impl.server.bind_to_port("127.0.0.1", impl.port)) {
        return;
    }
    impl.running = true;
    // The socket already listens after bind_to_port, so early connections just queue.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so a server stopped too early would never
    // end its thread: wait for the loop.
    for (int i = 0; i < 5000 && !impl.server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A new server's first answer waits for its worker threads to start, which under a sanitizer
    // on a busy machine outlasts the scan's 100 ms. Part of the server's start, not of the test:
    // one request it answers before the test's first, with generous time-outs.
    httplib::Client warmUp("127.0.0.1", impl.port);
    warmUp.set_connection_timeout(std::chrono::seconds(20));
    warmUp.set_read_timeout(std::chrono::seconds(20));
    warmUp.Get(kWarmUpPath);
}

CannedServer::~CannedServer() {
    stop();
}

bool CannedServer::running() const {
    return impl_->running;
}

int CannedServer::port() const {
    return impl_->port;
}

void CannedServer::stop() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
    impl_->running = false;
}

void CannedServer::reply(const std::string& method, const std::string& path, CannedReply canned) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies[method + " " + path] = std::move(canned);
}

std::vector<RecordedRequest> CannedServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

int CannedServer::count(const std::string& method, const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    for (const auto& r : impl_->requests) {
        n += (r.method == method && r.path == path) ? 1 : 0;
    }
    return n;
}

void CannedServer::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    if (request.path == kWarmUpPath) {
        response.status = 204;
        return;
    }
    CannedReply canned{404, "{}", std::chrono::milliseconds(0), ""};
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(
            {request.method, request.path, request.body, request.get_header_value("Content-Type")});
        auto it = replies.find(request.method + " " + request.path);
        if (it != replies.end()) {
            canned = it->second;
        }
    }
    if (canned.delay.count() > 0) {
        std::this_thread::sleep_for(canned.delay);
    }
    response.status = canned.status;
    if (!canned.server.empty()) {
        response.set_header("Server", canned.server);
    }
    response.set_content(canned.body, "application/json");
}

}  // namespace vantrel::test
