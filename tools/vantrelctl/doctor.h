// `vantrelctl doctor`: why the driver cannot be found, or that it is fine. Walks the whole port
// range with the client's own probe (health_probe.h), tells what holds each port, reads the driver
// it finds (GET only, the client's time-outs) and names the most likely cause with a next step. The
// findings and the verdict are data; doctor_report prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/health_probe.h"

namespace vantrel::ctl {

enum class Severity : std::int32_t { Ok = 0, Info = 1, Warning = 2, Problem = 3 };

enum class FindingKind : std::int32_t {
    Refused = 0,       // nothing listens on the port
    NoConnection = 1,  // the connection neither made nor refused within the probe's time-out
    NoAnswer = 2,      // connected, but no HTTP answer within the probe's time-outs
    Foreign = 3,       // an HTTP answer that is not the driver's
    Impostor = 4,      // not the driver, yet answers GET /health with 200: the client takes it
    Driver = 5,        // the driver: its version
    Status = 6,        // GET /status
    SteamVr = 7,       // SteamVR running or not
    DriverLoaded = 8,  // reported only when the driver says it is not loaded
    Detection = 9,     // detection state and flag
    AudioInput = 10,   // audio input enabled or not
    AudioDevice = 11,  // the audio device and its state
    LastError = 12,    // the driver's last error
    Training = 13,     // a training run in progress
    ReadFailed = 14,   // a read of the driver failed
};

struct Finding {
    FindingKind kind = FindingKind::Refused;
    Severity severity = Severity::Info;
    int port = 0;        // the port it concerns
    std::string text;    // what was seen, e.g. "HTTP 404 from nginx/1.22"
    std::string advice;  // what it means or what to do; may be empty
};

enum class VerdictKind : std::int32_t {
    DriverOk = 0,
    NoDriver = 1,       // nothing answers as the driver
    PortsHang = 2,      // no driver, and some port accepts but never answers
    PortsTaken = 3,     // no driver, and other programs hold every port
    ImpostorFirst = 4,  // another program answers /health with 200 before the driver
    StatusFailed = 5,
    ReadFailed = 6,
    SteamVrNotRunning = 7,
    DriverNotLoaded = 8,
    AudioDisabled = 9,
    AudioDevice = 10,
    DriverError = 11,
};

struct Verdict {
    VerdictKind kind = VerdictKind::NoDriver;
    int port = 0;  // the driver's port; 0 when none was found
    std::string text;
    bool healthy() const { return kind == VerdictKind::DriverOk; }
};

struct Diagnosis {
    std::vector<Finding> findings;  // ports in order, then the driver's own
    Verdict verdict;
};

struct DoctorTarget {
    std::string host;
    int firstPort = 0;
    int lastPort = 0;
};

// Runs the whole diagnosis. Sends GET requests only.
Diagnosis diagnose(const DoctorTarget& target);

// The finding for the probe of one port of `host`; `health` is set when it is the driver.
Finding classifyPort(const std::string& host, int port, const steamvr::PortProbe& probe,
                     std::optional<steamvr::DriverHealth>* health);

// The verdict that the findings lead to.
Verdict decideVerdict(const std::vector<Finding>& findings, const DoctorTarget& target);

// Names for the JSON form: "refused", "no_answer", ...; "driver_ok", "no_driver", ...
const char* findingName(FindingKind kind);
const char* verdictName(VerdictKind kind);
const char* severityName(Severity severity);

}  // namespace vantrel::ctl
