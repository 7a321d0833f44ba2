/*
 * Builds owned sockets, IoResult values and interruptible waits on top of the raw calls in sys. A
 * failed sys call leaves its code in lastError(), so the code here reads it before another system
 * call can replace it. Receives, sends and waits that a signal interrupts are made again here, so
 * callers do not see the interruption. After WouldBlock a caller can wait in waitForSockets, which
 * polls the wake socket along with the others; WakeSignal::open has to succeed first for that
 * socket to exist.
 */
#include "tools/driver_sim/socket_io.h"

#include "common/system_error.h"
#include "tools/driver_sim/socket_io_system.h"

namespace vantrel::sim {
namespace {

// Must run right after the call that gave n, because only lastError() explains a negative n. Zero
// counts as Done with 0 bytes.
IoResult ioResult(long long n) {
    if (n >= 0) {
        return IoResult{IoStatus::Done, static_cast<std::size_t>(n), 0};
    }
    const int error = sys::lastError();
    return IoResult{sys::wouldBlock(error) ? IoStatus::WouldBlock : IoStatus::Failed, 0, error};
}

// One receive or send, made again when a signal interrupted it.
template <typename Call>
IoResult retriedIo(Call call) {
    for (;;) {
        const long long n = call();
        if (n < 0 && sys::interrupted(sys::lastError())) {
            continue;
        }
        return ioResult(n);
    }
}

// A UDP socket on a free loopback port, connected to itself so that it receives from nobody else;
// invalid, with `error` set, when that fails.
Socket selfConnectedSocket(int* error) {
    Socket socket(sys::openSocket(sys::Kind::Datagram));
    if (socket.valid() && sys::bindToLoopback(socket.handle(), 0)) {
        // Binding to port 0 let the system choose; the socket now connects to the port it was
        // given.
        const int port = localEndpoint(socket).port;
        if (port >= 0 && sys::connectToLoopback(socket.handle(), port)) {
            return socket;
        }
    }
    *error = sys::lastError();
    return Socket();
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-move would close the socket and leave kInvalid in its place.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

void Socket::close() {
    if (valid()) {
        sys::closeSocket(handle_);
        // Makes a second close, and the destructor after it, do nothing.
        handle_ = kInvalid;
    }
}

std::intptr_t Socket::release() {
    const std::intptr_t handle = handle_;
    handle_ = kInvalid;
    return handle;
}

std::string socketErrorText(int error) {
    return common::systemErrorText(error);
}

Socket listenOnLoopback(int port, int backlog, int* error) {
    Socket socket(sys::openSocket(sys::Kind::Stream));
    if (!socket.valid()) {
        *error = sys::lastError();
        return Socket();
    }
    // Has to come before the bind, which is when the option takes effect.
    sys::claimPortAlone(socket.handle());
    // Listening is tried only after a successful bind, so lastError() belongs to the step that
    // failed.
    if (!sys::bindToLoopback(socket.handle(), port) ||
        !sys::startListening(socket.handle(), backlog)) {
        *error = sys::lastError();
        return Socket();
    }
    *error = 0;
    return socket;
}

Socket acceptConnection(const Socket& listener, int* error) {
    Socket socket(sys::acceptOne(listener.handle()));
    if (!socket.valid()) {
        // No waiting connection, or a signal, is not an error: the caller gets 0 and can ask again
        // later.
        const int code = sys::lastError();
        *error = sys::wouldBlock(code) || sys::interrupted(code) ? 0 : code;
        return Socket();
    }
    *error = 0;
    return socket;
}

IoResult receiveSome(const Socket& socket, char* data, std::size_t size) {
    return retriedIo([&] { return sys::receiveBytes(socket.handle(), data, size); });
}

IoResult sendSome(const Socket& socket, const char* data, std::size_t size) {
    return retriedIo([&] { return sys::sendBytes(socket.handle(), data, size); });
}

bool WakeSignal::open(std::string* error) {
    if (!startSockets(error)) {
        return false;
    }
    int code = 0;
    Socket socket = selfConnectedSocket(&code);
    if (!socket.valid()) {
        *error = "cannot make the wake-up socket: " + socketErrorText(code);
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
    std::vector<Watch> all = watches;
    // Goes last, so all[i] still matches watches[i] and all.back() is the wake-up.
    all.push_back(Watch{&wake.socket(), Want::Read, false});
    int rc = 0;
    do {
        rc = sys::pollSockets(all, timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && sys::interrupted(sys::lastError()));
    if (rc < 0) {
        return WaitOutcome::Failed;
    }
    // A raised wake-up wins over ready sockets. The caller's ready flags then stay as they were,
    // as they do on failure.
    if (all.back().ready) {
        return WaitOutcome::Woken;
    }
    bool any = false;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        watches[i].ready = all[i].ready;
        any = any || watches[i].ready;
    }
    return any ? WaitOutcome::Ready : WaitOutcome::TimedOut;
}

WaitOutcome waitForSocket(const Socket& socket, Want want, const WakeSignal& wake, int timeoutMs) {
    std::vector<Watch> watches{Watch{&socket, want, false}};
    return waitForSockets(watches, wake, timeoutMs);
}

}  // namespace vantrel::sim
