/*
 * Opens, polls and closes IPv4 TCP sockets on the loopback address through Winsock. The functions
 * that create a socket for connecting or listening get it from newTcpSocket, which starts Winsock
 * first, so the functions that take a handle need no start-up of their own. SOCKET and
 * SocketHandle are both unsigned integers as wide as a pointer, and INVALID_SOCKET has the same
 * all-ones value as kNoSocket. Each handle given out belongs to the caller, who ends it with
 * closeSocket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "tests/support/loopback_socket.h"

namespace vantrel::test {
namespace {

// Winsock is started once, before the first socket of the program, and left running.
bool winsockStarted() {
    // The initialiser of a local static runs once even when several threads arrive together. A
    // failed start is remembered too: later calls return false without trying again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET newTcpSocket() {
    if (!winsockStarted()) {
        return INVALID_SOCKET;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        // Child processes must not inherit the socket.
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s;
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// WSAPoll gives 0 at the time-out and SOCKET_ERROR on failure; neither equals 1, so both read as
// not ready.
bool waitFor(SocketHandle socket, short events, int waitMs) {
    WSAPOLLFD p{static_cast<SOCKET>(socket), events, 0};
    return ::WSAPoll(&p, 1, waitMs) == 1;
}

// Winsock takes lengths as int, so a larger size is cut to INT_MAX: 3000000000 becomes 2147483647.
// One call may therefore move only part of the data, and the caller goes on from the count
// returned.
int chunk(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

SocketHandle connectToLoopback(int port) {
    const SOCKET s = newTcpSocket();
    const sockaddr_in addr = loopbackAddress(port);
    // Without a socket the connect is skipped and INVALID_SOCKET is returned below, which the
    // caller sees as kNoSocket.
    if (s != INVALID_SOCKET &&
        ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle startConnectToLoopback(int port) {
    const SOCKET s = newTcpSocket();
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    // The mode is changed before connect so that connect returns at once, normally with
    // WSAEWOULDBLOCK, instead of waiting for the handshake.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const sockaddr_in addr = loopbackAddress(port);
    (void)::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return s;
}

SocketHandle listenOn(int port, int backlog) {
    const SOCKET s = newTcpSocket();
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    // No SO_REUSEADDR: on Windows it would let this socket share a port that is in use.
    const sockaddr_in addr = loopbackAddress(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s, backlog) != 0) {
        ::closesocket(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle acceptConnection(SocketHandle listener) {
    const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNoSocket : s;
}

bool waitReadable(SocketHandle socket, int waitMs) {
    return waitFor(socket, POLLRDNORM, waitMs);
}

bool waitWritable(SocketHandle socket, int waitMs) {
    return waitFor(socket, POLLWRNORM, waitMs);
}

// No pending error also describes a connection still in progress, so this answers the question
// only after waitWritable has returned true.
bool connectionEstablished(SocketHandle socket) {
    int err = 0;
    int len = sizeof err;
    return ::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                        reinterpret_cast<char*>(&err), &len) == 0 &&
           err == 0;
}

long sendSome(SocketHandle socket, const char* data, std::size_t size) {
    return ::send(static_cast<SOCKET>(socket), data, chunk(size), 0);
}

long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    return ::recv(static_cast<SOCKET>(socket), buffer, chunk(size), 0);
}

void shutdownSending(SocketHandle socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

void shutdownBoth(SocketHandle socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void resetOnClose(SocketHandle socket) {
    // Lingering switched on with a time of 0 turns closesocket into an abortive close that
    // discards unsent data.
    const linger abort{1, 0};
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort), sizeof abort);
}

void closeSocket(SocketHandle socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace vantrel::test
