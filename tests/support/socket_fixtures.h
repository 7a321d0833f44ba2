// Raw loopback sockets that misbehave in the ways a driver can: accept and never answer, close
// in the middle of a reply, or have a full backlog so that a connect times out.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace vantrel::test {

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

    bool listening() const { return fd_ != kNoSocket; }
    int accepted() const { return accepted_.load(); }

private:
    void run();

    SocketHandle fd_;
    Behaviour behaviour_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<SocketHandle> open_;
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
    SocketHandle fd_;
    bool ready_ = false;
    std::vector<SocketHandle> fillers_;
};

}  // namespace vantrel::test
