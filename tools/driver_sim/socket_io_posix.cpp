// The POSIX side of socket_io: BSD sockets on file descriptors, errno for errors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tools/driver_sim/socket_io.h"
#include "tools/driver_sim/socket_io_system.h"

namespace vantrel::sim {
namespace {

int fd(const Socket& socket) {
    return static_cast<int>(socket.handle());
}

// Port and address are stored in network byte order. Port 0 leaves the choice of a free port to
// bind.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

using AddressOf = int (*)(int, sockaddr*, socklen_t*);

// Both name lookups share this. On failure the result keeps its empty ip and port -1, which
// selfConnectedSocket tests for.
Endpoint endpoint(const Socket& socket, AddressOf get) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    Endpoint result;
    if (get(fd(socket), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        result.ip = text;
        result.port = ntohs(addr.sin_port);
    }
    return result;
}

short pollEvents(Want want) {
    switch (want) {
        case Want::Read:
            return POLLIN;
        case Want::Write:
            return POLLOUT;
    }
    // Reached only by a value outside the enum.
    return POLLIN;
}

}  // namespace

bool startSockets(std::string* /*error*/) {
    return true;
}

void shutdownSending(const Socket& socket) {
    ::shutdown(fd(socket), SHUT_WR);
}

Endpoint peerEndpoint(const Socket& socket) {
    return endpoint(socket, ::getpeername);
}

Endpoint localEndpoint(const Socket& socket) {
    return endpoint(socket, ::getsockname);
}

namespace sys {

int lastError() {
    return errno;
}

bool wouldBlock(int error) {
    // POSIX lets the two codes differ, so both are tested.
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool interrupted(int error) {
    return error == EINTR;
}

Handle openSocket(Kind kind) {
    const int type = kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    // Setting both flags at creation leaves no moment in which another thread's fork and exec
    // could pass the descriptor on. A failure gives -1, which is kInvalidHandle.
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void closeSocket(Handle socket) {
    ::close(static_cast<int>(socket));
}

// Old connections lingering in TIME_WAIT do not keep a restarted server from binding; POSIX
// refuses a port that a socket listens on all the same.
void claimPortAlone(Handle socket) {
    const int on = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool bindToLoopback(Handle socket, int port) {
    const sockaddr_in addr = loopbackAddress(port);
    return ::bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&addr),
                  sizeof addr) == 0;
}

// On a UDP socket this only fixes the peer and sends nothing, so it does not have to wait even
// though the socket is non-blocking.
bool connectToLoopback(Handle socket, int port) {
    const sockaddr_in addr = loopbackAddress(port);
    return ::connect(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&addr),
                     sizeof addr) == 0;
}

bool startListening(Handle socket, int backlog) {
    return ::listen(static_cast<int>(socket), backlog) == 0;
}

Handle acceptOne(Handle listener) {
    // On Linux an accepted socket does not take over the listener's non-blocking mode, so both
    // flags are asked for again. The peer's address can be read later through peerEndpoint.
    return ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

long long receiveBytes(Handle socket, char* data, std::size_t size) {
    return ::recv(static_cast<int>(socket), data, size, 0);
}

long long sendBytes(Handle socket, const char* data, std::size_t size) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed could raise SIGPIPE; with
    // it the call fails with EPIPE.
    return ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
}

int pollSockets(std::vector<Watch>& watches, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(watches.size());
    for (const Watch& watch : watches) {
        // Entry i belongs to watch i, and its socket pointer must not be null. revents starts at
        // 0, so a failed poll marks nothing ready.
        entries.push_back(pollfd{fd(*watch.socket), pollEvents(watch.want), 0});
    }
    const int rc = ::poll(entries.data(), static_cast<nfds_t>(entries.size()), timeoutMs);
    for (std::size_t i = 0; i < watches.size(); ++i) {
        // Any bit counts, not just the one asked for: poll also reports POLLERR, POLLHUP and
        // POLLNVAL, so a broken socket ends the wait too.
        watches[i].ready = entries[i].revents != 0;
    }
    return rc;
}

}  // namespace sys
}  // namespace vantrel::sim
