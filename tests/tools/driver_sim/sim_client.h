// Plain HTTP and raw-socket requests to a substitute driver on 127.0.0.1, for its tests.
#pragma once

#include <chrono>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vantrel::test {

// One request on a fresh connection, as the driver client makes them.
inline httplib::Result simRequest(int port, const std::string& method, const std::string& path,
                                  const std::string& body = std::string(),
                                  std::chrono::milliseconds readTimeout = std::chrono::seconds(5)) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(readTimeout);
    if (method == "POST") {
        return client.Post(path.c_str(), body, "application/json");
    }
    if (method == "PUT") {
        return client.Put(path.c_str(), body, "application/json");
    }
    if (method == "DELETE") {
        return client.Delete(path.c_str());
    }
    return client.Get(path.c_str());
}

// The reply body as JSON; a discarded value when there is no reply or it is not JSON.
inline nlohmann::json replyJson(const httplib::Result& result) {
    if (!result) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(result->body, nullptr, false);
}

// Sends `bytes` on a new connection, closes the sending side, and returns everything received
// until the server closes the connection (or 3 s pass). Empty when nothing came back.
std::string rawExchange(int port, const std::string& bytes);

// A new blocking connection to 127.0.0.1:port; -1 when it cannot be made.
int connectRaw(int port);
// Sends what the socket takes of `bytes`; false when the connection failed.
bool sendRaw(int fd, const std::string& bytes);
// Everything received until the server closes the connection or `wait` passes.
std::string receiveAll(int fd, std::chrono::milliseconds wait);

}  // namespace vantrel::test
