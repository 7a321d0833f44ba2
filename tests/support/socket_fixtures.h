// Raw loopback sockets that misbehave in the ways a driver can: accept and never answer, close
// in the middle of a reply, or have a full backlog so that a connect times out.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

// The address 127.0.0.1:port.
sockaddr_in loopbackAddress(int port);

// A blocking socket connected to 127.0.0.1:port, or -1 when the connection failed.
int connectToLoopback(int port);

// A socket bound to 127.0.0.1:port and listening. Returns -1 when the port cannot be bound.
int listenOn(int port, int backlog);

// Accepts connections, reads the request, then does `behaviour` until destroyed.
class MisbehavingServer {
public:
    enum class Behaviour {
        NeverAnswer,       // keeps the connection open and silent
        CloseMidReply,     // writes part of a status line and closes
        CloseImmediately,  // closes without writing anything
    };
    MisbehavingServer(int port, Behaviour behaviour);
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    int accepted() const { return accepted_.load(); }

private:
    void run();

    int fd_;
    Behaviour behaviour_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> open_;
    std::thread thread_;
};

// A listening socket that never accepts, its queue filled, so a new TCP connection is not
// established and the client's connection time-out fires.
class FullBacklogServer {
public:
    explicit FullBacklogServer(int port);
    ~FullBacklogServer();
    FullBacklogServer(const FullBacklogServer&) = delete;
    FullBacklogServer& operator=(const FullBacklogServer&) = delete;
    bool ready() const { return ready_; }

private:
    int fd_;
    bool ready_ = false;
    std::vector<int> fillers_;
};

}  // namespace vantrel::test
