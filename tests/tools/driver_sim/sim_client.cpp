#include "tests/tools/driver_sim/sim_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/socket_fixtures.h"

namespace vantrel::test {

int connectRaw(int port) {
    return connectToLoopback(port);
}

bool sendRaw(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string receiveAll(int fd, std::chrono::milliseconds wait) {
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply;
}

std::string rawExchange(int port, const std::string& bytes) {
    const int fd = connectRaw(port);
    if (fd < 0) {
        return std::string();
    }
    sendRaw(fd, bytes);       // the server may refuse to read it all; its reply still counts
    ::shutdown(fd, SHUT_WR);  // nothing more will come, so an unfinished request ends now
    const std::string reply = receiveAll(fd, std::chrono::seconds(3));
    ::close(fd);
    return reply;
}

}  // namespace vantrel::test
