// What socket_io.cpp asks of the system's sockets, implemented once for POSIX
// (socket_io_posix.cpp) and once for Winsock (socket_io_win32.cpp). Sockets are Socket's integer
// handles, so no system header is needed here. A call that fails leaves its code to lastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/driver_sim/socket_io.h"

namespace vantrel::sim::sys {

using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1;

// The calling thread's code of the last failed call.
int lastError();
bool wouldBlock(int error);
bool interrupted(int error);

enum class Kind : std::int32_t {
    Stream = 0,    // TCP
    Datagram = 1,  // UDP
};

// A new non-blocking IPv4 socket that no child process inherits; kInvalidHandle on failure.
Handle openSocket(Kind kind);
void closeSocket(Handle socket);
// Asks that no other socket share the port this one binds, while a restarted server can still
// bind again at once (as far as the system allows both).
void claimPortAlone(Handle socket);
bool bindToLoopback(Handle socket, int port);
bool connectToLoopback(Handle socket, int port);
bool startListening(Handle socket, int backlog);
// The next waiting connection, non-blocking and not inherited; kInvalidHandle when there is none
// or accepting failed.
Handle acceptOne(Handle listener);

// Bytes moved, or -1 on failure. Sending to a closed peer never raises a signal.
long long receiveBytes(Handle socket, char* data, std::size_t size);
long long sendBytes(Handle socket, const char* data, std::size_t size);

// Waits as poll() does and sets every watch's `ready`: the number of ready watches, 0 when the
// time ran out (negative `timeoutMs`: no limit), -1 on failure (no watch is ready then).
int pollSockets(std::vector<Watch>& watches, int timeoutMs);

}  // namespace vantrel::sim::sys
