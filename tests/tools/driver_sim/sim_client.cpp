#include "tests/tools/driver_sim/sim_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace vantrel::test {
namespace {

// The request on the wire: the head, then the body with it (no "Expect: 100-continue"; the
// substitute's handling of that is tested with raw requests of its own).
std::string requestBytes(int port, const std::string& method, const std::string& path,
                         const std::string& body) {
    std::string bytes =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (method == "POST" || method == "PUT") {
        bytes +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    }
    return bytes + "Connection: close\r\n\r\n" + body;
}

// How long a server may take no byte of a request before the sending gives up.
constexpr int kStallMs = 10000;

// A connection on which no send blocks. A server may stop reading a request it refuses and then
// reset the connection; under Wine a blocking send that the reset catches can wait forever.
SocketHandle connectWithoutBlocking(int port) {
    const SocketHandle socket = startConnectToLoopback(port);
    if (socket == kNoSocket) {
        return kNoSocket;
    }
    if (!waitWritable(socket, kStallMs) || !connectionEstablished(socket)) {
        closeSocket(socket);
        return kNoSocket;
    }
    return socket;
}

// Sends `bytes` on such a connection, each send once there is room; false when the connection
// failed or the server took nothing for kStallMs.
bool sendAsTaken(SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!waitWritable(socket, kStallMs)) {
            return false;
        }
        const long n = sendSome(socket, bytes.data(), bytes.size());
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Sends the request in pieces, and stops early once the server has answered (a request it
// refuses from its head alone); false when the connection failed before any answer.
bool sendRequestBytes(SocketHandle socket, const std::string& bytes) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string_view all(bytes);
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
        if (waitReadable(socket, 0)) {
            return true;
        }
        if (!sendAsTaken(socket, all.substr(at, kPiece))) {
            return waitReadable(socket, 0);
        }
    }
    return true;
}

bool sameName(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                      [](char x, char y) {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

// The reply in `bytes`, once its head and the body its Content-Length announces are in; a
// reply without a length is whole when the server closes (`closed`).
std::optional<SimAnswer> wholeReply(const std::string& bytes, bool closed) {
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos || bytes.compare(0, 7, "HTTP/1.") != 0 || headEnd < 12) {
        return std::nullopt;
    }
    SimAnswer answer;
    answer.status = std::atoi(bytes.substr(9, 3).c_str());
    std::optional<std::size_t> length;
    for (std::size_t line = bytes.find("\r\n") + 2; line < headEnd;) {
        const std::size_t end = bytes.find("\r\n", line);
        const std::size_t colon = bytes.find(':', line);
        if (colon < end && sameName(bytes.substr(line, colon - line), "Content-Length")) {
            length = std::strtoull(bytes.c_str() + colon + 1, nullptr, 10);
        }
        line = end + 2;
    }
    const std::size_t bodyStart = headEnd + 4;
    if (length ? bytes.size() < bodyStart + *length : !closed) {
        return std::nullopt;
    }
    answer.body = bytes.substr(bodyStart, length.value_or(bytes.size() - bodyStart));
    return answer;
}

// Reads until the reply is whole, the server closes or `wait` passes.
SimReply readReply(SocketHandle socket, std::chrono::milliseconds wait) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[16 * 1024];
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        if (wholeReply(bytes, false)) {
            break;
        }
        if (!waitReadable(socket, 20)) {
            continue;
        }
        const long n = receiveSome(socket, buffer, sizeof buffer);
        closed = n <= 0;
        bytes.append(buffer, static_cast<std::size_t>(std::max(n, 0L)));
    }
    SimReply reply;
    if (const std::optional<SimAnswer> answer = wholeReply(bytes, closed)) {
        reply.answer = *answer;
    } else {
        reply.failure = SimFailure::Read;
    }
    return reply;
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
    const SocketHandle socket = connectWithoutBlocking(port);
    SimReply reply;
    if (socket == kNoSocket) {
        reply.failure = SimFailure::Connection;
        return reply;
    }
    if (sendRequestBytes(socket, requestBytes(port, method, path, body))) {
        reply = readReply(socket, readTimeout);
    } else {
        reply.failure = SimFailure::Write;
    }
    closeSocket(socket);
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
    const SocketHandle socket = connectWithoutBlocking(port);
    if (socket == kNoSocket) {
        return std::string();
    }
    sendAsTaken(socket, bytes);  // the server may refuse to read it all; its reply still counts
    shutdownSending(socket);     // nothing more will come, so an unfinished request ends now
    const std::string reply = receiveAll(socket, std::chrono::seconds(3));
    closeSocket(socket);
    return reply;
}

}  // namespace vantrel::test
