// Loopback TCP sockets for the substitute's server, the same on POSIX and Winsock: owned
// handles, non-blocking reads and writes that return a value, and readiness waits that a wake-up
// signal cuts short. No system header leaks out of this room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::sim {

// An owned socket, closed when destroyed. The system's handle is kept as an integer (a Winsock
// SOCKET fits, and its INVALID_SOCKET reads as -1).
class Socket {
public:
    Socket() = default;
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return handle_ != kInvalid; }
    std::intptr_t handle() const { return handle_; }
    void close();

private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t release();

    std::intptr_t handle_ = kInvalid;
};

enum class IoStatus : std::int32_t {
    Done = 0,        // `bytes` moved; a receive of 0 bytes means the peer closed its side
    WouldBlock = 1,  // nothing can move now: wait for readiness
    Failed = 2,      // the connection is unusable; `error` tells why
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
    int error = 0;
};

struct Endpoint {
    std::string ip;
    int port = -1;
};

// Readies the system's sockets once per process (Winsock's start-up; nothing on POSIX). False,
// with `error` set, when that fails.
bool startSockets(std::string* error);
// The system's text for an error code of the functions below.
std::string socketErrorText(int error);

// A non-blocking socket listening on 127.0.0.1:port that no other socket can share. Invalid,
// with `error` set to the system's code, when it cannot be made, bound or put to listen.
Socket listenOnLoopback(int port, int backlog, int* error);
// The next waiting connection as a non-blocking socket; invalid when there is none (`error` is
// then 0) or accepting failed.
Socket acceptConnection(const Socket& listener, int* error);

IoResult receiveSome(const Socket& socket, char* data, std::size_t size);
IoResult sendSome(const Socket& socket, const char* data, std::size_t size);
void shutdownSending(const Socket& socket);

Endpoint peerEndpoint(const Socket& socket);
Endpoint localEndpoint(const Socket& socket);

// A wake-up that every wait below watches too: once raised it stays raised, so every present and
// future wait ends. Winsock cannot poll a pipe, so on every system it is a loopback UDP socket
// connected to itself (which receives from nobody else) and raised by sending it one datagram.
class WakeSignal {
public:
    bool open(std::string* error);
    void raise();
    bool isOpen() const { return socket_.valid(); }
    const Socket& socket() const { return socket_; }

private:
    Socket socket_;
};

enum class Want : std::int32_t {
    Read = 0,
    Write = 1,
};

// One socket to wait for; `ready` is set when it can read or write as wanted, or has failed
// (the next call on it then tells how).
struct Watch {
    const Socket* socket = nullptr;
    Want want = Want::Read;
    bool ready = false;
};

enum class WaitOutcome : std::int32_t {
    Ready = 0,     // at least one watch is ready
    TimedOut = 1,  // none became ready in time
    Woken = 2,     // the wake-up was raised
    Failed = 3,    // the wait itself failed
};

// Waits until a watched socket is ready, `wake` is raised or `timeoutMs` passes (negative: no
// limit).
WaitOutcome waitForSockets(std::vector<Watch>& watches, const WakeSignal& wake, int timeoutMs);
// The same for one socket.
WaitOutcome waitForSocket(const Socket& socket, Want want, const WakeSignal& wake, int timeoutMs);

}  // namespace vantrel::sim
