#include "tools/driver_sim/socket_io.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <mutex>
#include <system_error>

namespace vantrel::sim {
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddressLength = int;
using PollEntry = WSAPOLLFD;
constexpr int kNoSignalFlag = 0;

int lastError() {
    return WSAGetLastError();
}
bool wouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}
bool interrupted(int error) {
    return error == WSAEINTR;
}
void closeNative(NativeSocket s) {
    ::closesocket(s);
}
int pollNative(PollEntry* entries, std::size_t count, int timeoutMs) {
    return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}
NativeSocket openNative(int type) {
    return ::WSASocketW(AF_INET, type, 0, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
bool setNonBlocking(NativeSocket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
// Windows lets another socket bind a port that is in use unless this one asks to be exclusive.
void claimPortAlone(NativeSocket s) {
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}
#else
using NativeSocket = int;
using AddressLength = socklen_t;
using PollEntry = pollfd;
constexpr int kNoSignalFlag = MSG_NOSIGNAL;

int lastError() {
    return errno;
}
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}
bool interrupted(int error) {
    return error == EINTR;
}
void closeNative(NativeSocket s) {
    ::close(s);
}
int pollNative(PollEntry* entries, std::size_t count, int timeoutMs) {
    return ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
}
NativeSocket openNative(int type) {
    return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}
bool setNonBlocking(NativeSocket s) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
// A restarted server can bind again at once although the old connections linger in TIME_WAIT;
// POSIX still refuses a port that a socket listens on.
void claimPortAlone(NativeSocket s) {
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}
#endif

NativeSocket native(const Socket& socket) {
    return static_cast<NativeSocket>(socket.handle());
}

Socket own(NativeSocket s) {
    return Socket(static_cast<std::intptr_t>(s));
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

using AddressOf = int (*)(NativeSocket, sockaddr*, AddressLength*);

Endpoint endpoint(const Socket& socket, AddressOf get) {
    sockaddr_in addr{};
    AddressLength len = sizeof addr;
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

IoResult ioResult(long long n) {
    if (n >= 0) {
        return IoResult{IoStatus::Done, static_cast<std::size_t>(n), 0};
    }
    const int error = lastError();
    return IoResult{wouldBlock(error) ? IoStatus::WouldBlock : IoStatus::Failed, 0, error};
}

// One receive or send, made again when a signal interrupted it.
template <typename Call>
IoResult retriedIo(Call call) {
    for (;;) {
        const auto n = call();
        if (n < 0 && interrupted(lastError())) {
            continue;
        }
        return ioResult(n);
    }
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

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

void Socket::close() {
    if (valid()) {
        closeNative(native(*this));
        handle_ = kInvalid;
    }
}

std::intptr_t Socket::release() {
    const std::intptr_t handle = handle_;
    handle_ = kInvalid;
    return handle;
}

bool startSockets(std::string* error) {
#ifdef _WIN32
    static std::once_flag once;
    static int startError = 0;
    std::call_once(once, [] {
        WSADATA data;
        startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startError != 0) {
        *error = "cannot start Winsock: " + socketErrorText(startError);
        return false;
    }
#else
    (void)error;
#endif
    return true;
}

std::string socketErrorText(int error) {
#ifdef _WIN32
    char text[256] = {};
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string result(text, n);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? "error " + std::to_string(error) : result;
#else
    return std::generic_category().message(error);
#endif
}

Socket listenOnLoopback(int port, int backlog, int* error) {
    Socket socket = own(openNative(SOCK_STREAM));
    if (!socket.valid() || !setNonBlocking(native(socket))) {
        *error = lastError();
        return Socket();
    }
    claimPortAlone(native(socket));
    const sockaddr_in addr = loopbackAddress(port);
    if (::bind(native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(native(socket), backlog) != 0) {
        *error = lastError();
        return Socket();
    }
    *error = 0;
    return socket;
}

Socket acceptConnection(const Socket& listener, int* error) {
#ifdef _WIN32
    Socket socket = own(::accept(native(listener), nullptr, nullptr));
    if (socket.valid() && !setNonBlocking(native(socket))) {
        *error = lastError();
        return Socket();
    }
#else
    Socket socket =
        own(::accept4(native(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
#endif
    if (!socket.valid()) {
        const int code = lastError();
        *error = wouldBlock(code) || interrupted(code) ? 0 : code;
        return Socket();
    }
    *error = 0;
    return socket;
}

IoResult receiveSome(const Socket& socket, char* data, std::size_t size) {
    return retriedIo([&] { return ::recv(native(socket), data, static_cast<int>(size), 0); });
}

IoResult sendSome(const Socket& socket, const char* data, std::size_t size) {
    return retriedIo(
        [&] { return ::send(native(socket), data, static_cast<int>(size), kNoSignalFlag); });
}

void shutdownSending(const Socket& socket) {
#ifdef _WIN32
    ::shutdown(native(socket), SD_SEND);
#else
    ::shutdown(native(socket), SHUT_WR);
#endif
}

Endpoint peerEndpoint(const Socket& socket) {
    return endpoint(socket, [](NativeSocket s, sockaddr* a, AddressLength* l) {
        return ::getpeername(s, a, l);
    });
}

Endpoint localEndpoint(const Socket& socket) {
    return endpoint(socket, [](NativeSocket s, sockaddr* a, AddressLength* l) {
        return ::getsockname(s, a, l);
    });
}

bool WakeSignal::open(std::string* error) {
    if (!startSockets(error)) {
        return false;
    }
    Socket socket = own(openNative(SOCK_DGRAM));
    sockaddr_in addr = loopbackAddress(0);
    AddressLength len = sizeof addr;
    if (!socket.valid() ||
        ::bind(native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(native(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *error = "cannot make the wake-up socket: " + socketErrorText(lastError());
        return false;
    }
    socket_ = std::move(socket);
    return true;
}

// Never read: the datagram stays queued, so the socket stays readable.
void WakeSignal::raise() {
    if (socket_.valid()) {
        const char byte = 'x';
        sendSome(socket_, &byte, 1);
    }
}

WaitOutcome waitForSockets(std::vector<Watch>& watches, const WakeSignal& wake, int timeoutMs) {
    std::vector<PollEntry> entries;
    entries.reserve(watches.size() + 1);
    for (const Watch& watch : watches) {
        PollEntry entry{};
        entry.fd = native(*watch.socket);
        entry.events = pollEvents(watch.want);
        entries.push_back(entry);
    }
    PollEntry wakeEntry{};
    wakeEntry.fd = native(wake.socket());
    wakeEntry.events = POLLIN;
    entries.push_back(wakeEntry);

    int rc = 0;
    do {
        rc = pollNative(entries.data(), entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && interrupted(lastError()));
    if (rc < 0) {
        return WaitOutcome::Failed;
    }
    if (entries.back().revents != 0) {
        return WaitOutcome::Woken;
    }
    bool any = false;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        watches[i].ready = entries[i].revents != 0;
        any = any || watches[i].ready;
    }
    return any ? WaitOutcome::Ready : WaitOutcome::TimedOut;
}

WaitOutcome waitForSocket(const Socket& socket, Want want, const WakeSignal& wake, int timeoutMs) {
    std::vector<Watch> watches{Watch{&socket, want, false}};
    return waitForSockets(watches, wake, timeoutMs);
}

}  // namespace vantrel::sim
