// The client's probe of one port for the driver: GET /health with the scan's time-outs, one
// request and no retry, its outcome sorted into what a port can do. DriverApi::connect() walks
// its range with it; vantrelctl doctor probes each port with it to tell what holds it, so that
// both see a port alike and doctor's texts follow the scan's time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::steamvr {

// The route it asks, and how long it waits for the connection, and then for the reply.
inline constexpr const char* kProbePath = "/health";
inline constexpr std::chrono::milliseconds kProbeConnectTimeout{100};
inline constexpr std::chrono::milliseconds kProbeReadTimeout{100};

enum class ProbeOutcome : std::int32_t {
    Replied = 0,       // an HTTP reply, whatever its status
    Refused = 1,       // connection refused or not possible: nothing listens
    NoConnection = 2,  // the connection was neither made nor refused within kProbeConnectTimeout
    NoReply = 3,       // connected, but no whole reply in time, or the request was not sent
};

struct PortProbe {
    ProbeOutcome outcome = ProbeOutcome::Refused;
    int status = 0;      // the reply's status
    std::string server;  // the reply's Server header; empty when it has none
    std::string body;    // the reply's body; empty when it was too long to be read

    bool found() const { return outcome == ProbeOutcome::Replied && status == 200; }
};

// The operation recorded for connect()'s probes (exchange_recording.h); a probe of its own, as
// doctor makes, is recorded as "probePort". Either way with the ProbeOutcome's name.
inline constexpr const char* kScanOperation = "scan";

// Sends GET /health to host:port. Never throws for network failures.
PortProbe probePort(const std::string& host, int port, const char* operation = "probePort");

}  // namespace vantrel::steamvr
