// The Winsock side of socket_io: SOCKET handles, WSAGetLastError() for errors.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "common/system_error.h"
#include "tools/driver_sim/socket_io.h"
#include "tools/driver_sim/socket_io_system.h"

namespace vantrel::sim {
namespace {

SOCKET native(const Socket& socket) {
    return static_cast<SOCKET>(socket.handle());
}

SOCKET native(sys::Handle handle) {
    return static_cast<SOCKET>(handle);
}

// INVALID_SOCKET has all bits set, so the cast turns it into -1, the value of kInvalidHandle.
sys::Handle handleOf(SOCKET s) {
    return static_cast<sys::Handle>(s);
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

using AddressOf = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// Winsock takes the length as an int, unlike POSIX. When the lookup fails, the port stays -1 and
// the ip empty.
Endpoint endpoint(const Socket& socket, AddressOf get) {
    sockaddr_in addr{};
    int len = sizeof addr;
    Endpoint result;
    if (get(native(socket), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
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
    return POLLIN;
}

bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// A new socket made non-blocking; closed, with its error kept for the caller, when it cannot be.
sys::Handle nonBlockingOrClosed(SOCKET s) {
    // An INVALID_SOCKET skips this branch and leaves as kInvalidHandle, with the last error of the
    // call that made it untouched.
    if (s != INVALID_SOCKET && !setNonBlocking(s)) {
        // closesocket can replace the thread's last error, so the code is saved and put back for
        // the caller's lastError().
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(error);
        return sys::kInvalidHandle;
    }
    return handleOf(s);
}

}  // namespace

// Must succeed before the other socket calls can work. WakeSignal::open calls it but
// listenOnLoopback does not, so a program that listens first has to call it itself.
bool startSockets(std::string* error) {
    static std::once_flag once;
    static int startError = 0;
    // Threads that arrive during the first start-up wait for it. Afterwards each call reports the
    // stored result, so a failed start is not tried again.
    std::call_once(once, [] {
        WSADATA data;
        // WSAStartup returns its error code directly; WSAGetLastError() is not usable until a
        // start has succeeded.
        startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startError != 0) {
        *error = "cannot start Winsock: " + common::systemErrorText(startError);
        return false;
    }
    return true;
}

// Ends only the sending direction: the peer reads what was queued and then gets 0 bytes, while
// this side can go on receiving.
void shutdownSending(const Socket& socket) {
    ::shutdown(native(socket), SD_SEND);
}

Endpoint peerEndpoint(const Socket& socket) {
    return endpoint(socket, ::getpeername);
}

Endpoint localEndpoint(const Socket& socket) {
    return endpoint(socket, ::getsockname);
}

namespace sys {

int lastError() {
    return ::WSAGetLastError();
}

bool wouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}

bool interrupted(int error) {
    return error == WSAEINTR;
}

Handle openSocket(Kind kind) {
    const int type = kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    // The no-inherit flag can be given at creation, but non-blocking mode has no such flag here
    // and is set in a second step.
    const SOCKET s = ::WSASocketW(AF_INET, type, 0, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return nonBlockingOrClosed(s);
}

void closeSocket(Handle socket) {
    ::closesocket(native(socket));
}

// Windows lets another socket bind a port that is in use unless this one asks to be exclusive.
void claimPortAlone(Handle socket) {
    const BOOL on = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

bool bindToLoopback(Handle socket, int port) {
    const sockaddr_in addr = loopbackAddress(port);
    return ::bind(native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool connectToLoopback(Handle socket, int port) {
    const sockaddr_in addr = loopbackAddress(port);
    return ::connect(native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool startListening(Handle socket, int backlog) {
    return ::listen(native(socket), backlog) == 0;
}

// An accepted socket inherits the listener's settings, non-blocking mode among them; it is set
// again so that nothing depends on that.
Handle acceptOne(Handle listener) {
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    return nonBlockingOrClosed(s);
}

long long receiveBytes(Handle socket, char* data, std::size_t size) {
    // A failure is SOCKET_ERROR, which is -1, so the result needs no translation for ioResult.
    return ::recv(native(socket), data, static_cast<int>(size), 0);
}

long long sendBytes(Handle socket, const char* data, std::size_t size) {
    // Windows has no SIGPIPE, so no counterpart of MSG_NOSIGNAL is needed.
    return ::send(native(socket), data, static_cast<int>(size), 0);
}

int pollSockets(std::vector<Watch>& watches, int timeoutMs) {
    std::vector<WSAPOLLFD> entries;
    entries.reserve(watches.size());
    for (const Watch& watch : watches) {
        // Zeroed so that revents is 0 even when WSAPoll fails and fills in nothing.
        WSAPOLLFD entry{};
        entry.fd = native(*watch.socket);
        entry.events = pollEvents(watch.want);
        entries.push_back(entry);
    }
    const int rc = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeoutMs);
    for (std::size_t i = 0; i < watches.size(); ++i) {
        // POLLERR, POLLHUP and POLLNVAL come back unasked, so a broken socket counts as ready as
        // well.
        watches[i].ready = entries[i].revents != 0;
    }
    return rc;
}

}  // namespace sys
}  // namespace vantrel::sim
