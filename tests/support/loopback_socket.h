// Raw TCP sockets on 127.0.0.1 for the fixtures that misbehave on purpose. The calls that differ
// between POSIX sockets and Winsock live in loopback_socket_{posix,win32}.cpp, chosen by CMake,
// so that no test sees a system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::test {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;                  // SOCKET
constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
#endif

// A blocking socket connected to 127.0.0.1:port, or kNoSocket when the connection failed.
SocketHandle connectToLoopback(int port);

// A non-blocking socket whose connection to 127.0.0.1:port has been started (and may already
// be established), or kNoSocket.
SocketHandle startConnectToLoopback(int port);

// A socket bound to 127.0.0.1:port and listening, or kNoSocket when the port cannot be bound.
SocketHandle listenOn(int port, int backlog);

// The next connection waiting on `listener`, or kNoSocket.
SocketHandle acceptConnection(SocketHandle listener);

// Whether the socket becomes readable (or writable) within `waitMs`.
bool waitReadable(SocketHandle socket, int waitMs);
bool waitWritable(SocketHandle socket, int waitMs);

// Whether a connection started by startConnectToLoopback is established (no error pending).
bool connectionEstablished(SocketHandle socket);

// One send or receive: the bytes moved, or 0 or less when the connection is closed or failed.
// A send to a closed peer fails; it never raises a signal.
long sendSome(SocketHandle socket, const char* data, std::size_t size);
long receiveSome(SocketHandle socket, char* buffer, std::size_t size);

void shutdownSending(SocketHandle socket);
void shutdownBoth(SocketHandle socket);
// Makes the next close reset the connection (RST) instead of ending it in order.
void resetOnClose(SocketHandle socket);
void closeSocket(SocketHandle socket);

}  // namespace vantrel::test
