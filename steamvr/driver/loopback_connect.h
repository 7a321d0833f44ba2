// What the client does to a socket before it connects to a loopback host. Windows answers a
// connect to a closed port with a reset and then sends the SYN again for about 2 s before it
// reports the refusal, so that every closed port of a scan would end in the connection
// time-out; asked to send no second SYN, it reports the refusal at once, as other systems do.
// One file per system: loopback_connect_win32.cpp asks for that, loopback_connect_posix.cpp
// has nothing to do.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::steamvr {

// Prepares the socket (the system's handle) for a connect to a loopback address. False, with
// the reason in `error`, when the system did not take it; the connect works either way. A
// system that does not take it is told so once: later calls do nothing and return true.
bool prepareLoopbackConnect(std::uintptr_t socket, std::string& error);

}  // namespace vantrel::steamvr
