#include "tests/support/canned_server.h"

namespace vantrel::test {

CannedServer::CannedServer(int port) : port_(port) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    if (!server_.bind_to_port("127.0.0.1", port_)) {
        return;
    }
    running_ = true;
    // The socket already listens after bind_to_port, so early connections just queue.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so a server stopped too early would never
    // end its thread: wait for the loop.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CannedServer::~CannedServer() {
    stop();
}

void CannedServer::stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
    running_ = false;
}

void CannedServer::reply(const std::string& method, const std::string& path, CannedReply canned) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[method + " " + path] = std::move(canned);
}

std::vector<RecordedRequest> CannedServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int CannedServer::count(const std::string& method, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& r : requests_) {
        n += (r.method == method && r.path == path) ? 1 : 0;
    }
    return n;
}

void CannedServer::handle(const httplib::Request& request, httplib::Response& response) {
    CannedReply canned{404, "{}", std::chrono::milliseconds(0), ""};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(
            {request.method, request.path, request.body, request.get_header_value("Content-Type")});
        auto it = replies_.find(request.method + " " + request.path);
        if (it != replies_.end()) {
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
