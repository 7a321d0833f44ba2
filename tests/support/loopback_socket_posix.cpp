/*
 * Opens, polls and closes IPv4 TCP sockets on the loopback address through plain POSIX calls. The
 * file descriptor itself is the handle, so the -1 of a failed call doubles as kNoSocket. Nothing
 * is remembered between calls: whoever receives a handle owns it and must pass it to closeSocket
 * once. A non-blocking connection goes through startConnectToLoopback, then waitWritable, then
 * connectionEstablished.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_socket.h"

namespace vantrel::test {
namespace {

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// poll returns 0 at the time-out and -1 on failure, so both read as not ready. An error or a
// hang-up counts as ready although it was not asked for, so true does not promise that data can be
// moved.
bool waitFor(SocketHandle socket, short events, int waitMs) {
    pollfd p{socket, events, 0};
    return ::poll(&p, 1, waitMs) == 1;
}

}  // namespace

SocketHandle connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

SocketHandle startConnectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return kNoSocket;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // A non-blocking connect normally returns -1 with EINPROGRESS, so its result does not tell
    // whether the connection will succeed.
    const sockaddr_in addr = loopbackAddress(port);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return fd;
}

SocketHandle listenOn(int port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return kNoSocket;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The HTTP library's server sockets set SO_REUSEPORT only; their connections left in
    // TIME_WAIT block a rebind of the same port unless this socket sets it too.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const sockaddr_in addr = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

SocketHandle acceptConnection(SocketHandle listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    return fd < 0 ? kNoSocket : fd;
}

bool waitReadable(SocketHandle socket, int waitMs) {
    return waitFor(socket, POLLIN, waitMs);
}

bool waitWritable(SocketHandle socket, int waitMs) {
    return waitFor(socket, POLLOUT, waitMs);
}

// SO_ERROR is also 0 while the connection is still under way, so waitWritable must have returned
// true first. Reading the error clears it, so ask once per connection attempt.
bool connectionEstablished(SocketHandle socket) {
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

long sendSome(SocketHandle socket, const char* data, std::size_t size) {
    return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL));
}

long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    return static_cast<long>(::recv(socket, buffer, size, 0));
}

void shutdownSending(SocketHandle socket) {
    ::shutdown(socket, SHUT_WR);
}

void shutdownBoth(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void resetOnClose(SocketHandle socket) {
    // Lingering switched on with a time of 0 makes close discard unsent data and send RST.
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void closeSocket(SocketHandle socket) {
    ::close(socket);
}

}  // namespace vantrel::test
