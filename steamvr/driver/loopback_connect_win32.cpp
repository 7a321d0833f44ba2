// Windows: no SYN retransmission for this socket (SIO_TCP_INITIAL_RTO). A system too old for
// it, and Wine, refuse the request; the connect then goes on as before. A system that refused
// once is not asked again, so its refusal is reported once and not with every request.
#include "steamvr/driver/loopback_connect.h"

#include <atomic>

#include <winsock2.h>
// mstcpip.h needs winsock2.h before it.
#include <mstcpip.h>

namespace vantrel::steamvr {

namespace {

std::atomic<bool> refusedBefore{false};

}  // namespace

bool prepareLoopbackConnect(std::uintptr_t socket, std::string& error) {
    if (refusedBefore.load(std::memory_order_relaxed)) {
        return true;  // nothing to prepare on this system
    }
    TCP_INITIAL_RTO_PARAMETERS parameters{};
    parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
    parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
    DWORD returned = 0;
    if (::WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_INITIAL_RTO, &parameters,
                   sizeof(parameters), nullptr, 0, &returned, nullptr, nullptr) == 0) {
        return true;
    }
    error =
        "SIO_TCP_INITIAL_RTO refused (Winsock error " + std::to_string(::WSAGetLastError()) + ")";
    return refusedBefore.exchange(true);  // false, so reported, only for the first refusal
}

}  // namespace vantrel::steamvr
