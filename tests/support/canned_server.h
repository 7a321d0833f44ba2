// An in-process HTTP server on 127.0.0.1 that answers each route with a canned status and body
// and records every request it receives.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
};

struct CannedReply {
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0};
    std::string server;  // the Server header; none when empty
};

class CannedServer {
public:
    explicit CannedServer(int port);
    ~CannedServer();
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    bool running() const { return running_; }
    int port() const { return port_; }

    // Routes without a reply answer 404.
    void reply(const std::string& method, const std::string& path, CannedReply canned);
    void reply(const std::string& method, const std::string& path, int status,
               const std::string& body = "{}") {
        reply(method, path, CannedReply{status, body, std::chrono::milliseconds(0), ""});
    }

    std::vector<RecordedRequest> requests() const;
    int count(const std::string& method, const std::string& path) const;
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    int port_;
    bool running_ = false;
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, CannedReply> replies_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vantrel::test
