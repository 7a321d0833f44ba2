// An in-process HTTP server on 127.0.0.1 that answers each route with a canned status and body
// and records every request it receives. The HTTP library stays inside canned_server.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>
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

    bool running() const;
    int port() const;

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
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
