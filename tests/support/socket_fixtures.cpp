#include "tests/support/socket_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vantrel::test {
namespace {

// Starts a non-blocking connect and reports whether it completed within `waitMs`.
int connectWithin(int port, int waitMs, bool* established) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    sockaddr_in addr = loopbackAddress(port);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc == 0) {
        *established = true;
        return fd;
    }
    pollfd p{fd, POLLOUT, 0};
    *established = ::poll(&p, 1, waitMs) == 1;
    if (*established) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        *established = err == 0;
    }
    return fd;
}

}  // namespace

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(int port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The HTTP library's server sockets set SO_REUSEPORT only; their connections left in
    // TIME_WAIT block a rebind of the same port unless this socket sets it too.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

MisbehavingServer::MisbehavingServer(int port, Behaviour behaviour)
    : fd_(listenOn(port, 16)), behaviour_(behaviour) {
    if (fd_ >= 0) {
        thread_ = std::thread([this] { run(); });
    }
}

MisbehavingServer::~MisbehavingServer() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : open_) {
        ::close(fd);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void MisbehavingServer::run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) {
            continue;
        }
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        ++accepted_;
        // Read what the client sent (best effort) so that closing does not reset the request.
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 200) == 1) {
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
        }
        switch (behaviour_) {
            case Behaviour::NeverAnswer:
                open_.push_back(client);
                break;
            case Behaviour::CloseMidReply: {
                const char partial[] = "HTTP/1.1 200 O";
                (void)::send(client, partial, sizeof partial - 1, MSG_NOSIGNAL);
                ::close(client);
                break;
            }
            case Behaviour::CloseImmediately:
                ::close(client);
                break;
        }
    }
}

FullBacklogServer::FullBacklogServer(int port) : fd_(listenOn(port, 0)) {
    if (fd_ < 0) {
        return;
    }
    // Fill the accept queue until a connect no longer completes.
    for (int i = 0; i < 64; ++i) {
        bool established = false;
        int fd = connectWithin(port, 100, &established);
        fillers_.push_back(fd);
        if (!established) {
            ready_ = true;
            break;
        }
    }
}

FullBacklogServer::~FullBacklogServer() {
    for (int fd : fillers_) {
        ::close(fd);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace vantrel::test
