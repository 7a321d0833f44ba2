/*
 * Both servers listen in their constructor and close what they hold in their destructor.
 * MisbehavingServer serves one client at a time on its own thread, while FullBacklogServer has no
 * thread and connects to its own port until a connect stalls. When the listen fails, no thread
 * starts and no connects are made, which listening() or ready() then shows.
 */
#include "tests/support/socket_fixtures.h"

namespace vantrel::test {
namespace {

// Starts a connect and reports whether it was established within `waitMs`.
SocketHandle connectWithin(int port, int waitMs, bool* established) {
    const SocketHandle socket = startConnectToLoopback(port);
    *established =
        socket != kNoSocket && waitWritable(socket, waitMs) && connectionEstablished(socket);
    return socket;
}

}  // namespace

MisbehavingServer::MisbehavingServer(int port, Behaviour behaviour)
    : fd_(listenOn(port, 16)), behaviour_(behaviour) {
    if (fd_ != kNoSocket) {
        thread_ = std::thread([this] { run(); });
    }
}

MisbehavingServer::~MisbehavingServer() {
    // An idle loop sees the flag within about 20 ms, a busy one after its current client. open_
    // has no lock, so the join must come before it is read here, and fd_ must stay open while the
    // thread may wait on it.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (SocketHandle socket : open_) {
        closeSocket(socket);
    }
    if (fd_ != kNoSocket) {
        closeSocket(fd_);
    }
}

void MisbehavingServer::run() {
    while (!stop_) {
        if (!waitReadable(fd_, 20)) {
            continue;
        }
        const SocketHandle client = acceptConnection(fd_);
        if (client == kNoSocket) {
            continue;
        }
        ++accepted_;
        // Read what the client sent (best effort) so that closing does not reset the request.
        if (waitReadable(client, 200)) {
            char buffer[4096];
            (void)receiveSome(client, buffer, sizeof buffer);
        }
        switch (behaviour_) {
            case Behaviour::NeverAnswer:
                open_.push_back(client);
                break;
            case Behaviour::CloseMidReply: {
                // The size less one leaves out the terminating zero, so the client gets 14 bytes
                // and no line end.
                const char partial[] = "HTTP/1.1 200 O";
                (void)sendSome(client, partial, sizeof partial - 1);
                closeSocket(client);
                break;
            }
            case Behaviour::CloseImmediately:
                closeSocket(client);
                break;
        }
    }
}

FullBacklogServer::FullBacklogServer(int port) : fd_(listenOn(port, 0)) {
    if (fd_ == kNoSocket) {
        return;
    }
    // Fill the accept queue until a connect no longer completes.
    for (int i = 0; i < 64; ++i) {
        // If all 64 connects are established, ready_ stays false.
        bool established = false;
        const SocketHandle socket = connectWithin(port, 100, &established);
        if (socket != kNoSocket) {
            fillers_.push_back(socket);
        }
        if (!established) {
            ready_ = true;
            break;
        }
    }
}

FullBacklogServer::~FullBacklogServer() {
    for (SocketHandle socket : fillers_) {
        closeSocket(socket);
    }
    if (fd_ != kNoSocket) {
        closeSocket(fd_);
    }
}

}  // namespace vantrel::test
