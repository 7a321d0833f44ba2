#include "tests/tools/driver_sim/sim_client.h"

#include <httplib.h>

namespace vantrel::test {
namespace {

SimFailure failureOf(httplib::Error error) {
    switch (error) {
        case httplib::Error::Success:
            return SimFailure::None;
        case httplib::Error::Connection:
            return SimFailure::Connection;
        case httplib::Error::Read:
            return SimFailure::Read;
        case httplib::Error::Write:
            return SimFailure::Write;
        default:
            return SimFailure::Other;
    }
}

httplib::Result sendRequest(httplib::Client& client, const std::string& method,
                            const std::string& path, const std::string& body) {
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

}  // namespace

const char* simFailureName(SimFailure failure) {
    switch (failure) {
        case SimFailure::None:
            return "none";
        case SimFailure::Connection:
            return "connection";
        case SimFailure::Read:
            return "read";
        case SimFailure::Write:
            return "write";
        case SimFailure::Other:
            return "other";
    }
    return "?";
}

SimReply simRequest(int port, const std::string& method, const std::string& path,
                    const std::string& body, std::chrono::milliseconds readTimeout) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(readTimeout);
    const httplib::Result result = sendRequest(client, method, path, body);
    SimReply reply;
    if (!result) {
        reply.failure = failureOf(result.error());
        if (reply.failure == SimFailure::None) {
            reply.failure = SimFailure::Other;
        }
        return reply;
    }
    reply.answer = {result->status, result->body};
    return reply;
}

nlohmann::json replyJson(const SimReply& reply) {
    if (!reply) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(reply->body, nullptr, false);
}

SocketHandle connectRaw(int port) {
    return connectToLoopback(port);
}

bool sendRaw(SocketHandle socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = sendSome(socket, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string receiveAll(SocketHandle socket, std::chrono::milliseconds wait) {
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(socket, 100)) {
            continue;
        }
        const long n = receiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

std::string rawExchange(int port, const std::string& bytes) {
    const SocketHandle socket = connectRaw(port);
    if (socket == kNoSocket) {
        return std::string();
    }
    sendRaw(socket, bytes);   // the server may refuse to read it all; its reply still counts
    shutdownSending(socket);  // nothing more will come, so an unfinished request ends now
    const std::string reply = receiveAll(socket, std::chrono::seconds(3));
    closeSocket(socket);
    return reply;
}

}  // namespace vantrel::test
