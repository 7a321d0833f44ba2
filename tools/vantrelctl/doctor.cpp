/*
 * Probes the ports of a range in ascending order, turns each probe into a finding, then reads the
 * first driver found more closely and lets decideVerdict draw the conclusion. classifyPort sorts a
 * single probe: ports without a reply go to unansweredPort, and a 200 reply counts as the driver
 * only if readHealth can read its body. diagnose keeps the port and health record of the first
 * driver for addDriverFindings, whose further reads add findings on status, state and devices. The
 * verdict rules look for severity Problem, so the severity chosen here also steers the verdict.
 */
#include "tools/vantrelctl/doctor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/plain_text.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/driver_replies.h"
#include "steamvr/driver/loopback_host.h"

namespace vantrel::ctl {
namespace {

using nlohmann::json;
using steamvr::PortProbe;
using steamvr::ProbeOutcome;

// What a device state other than "ok" asks of the user.
struct DeviceStateAdvice {
    const char* state;
    const char* advice;
};

constexpr DeviceStateAdvice kDeviceStates[] = {
    {"missing", "plug the device in, or choose another input device in the add-on's settings"},
    {"disabled", "enable audio input in the add-on's settings"},
};
constexpr const char* kOtherDeviceState =
    "check the device in the system's sound settings, or choose another in the add-on's settings";

Finding finding(FindingKind kind, Severity severity, int port, std::string text,
                std::string advice = std::string()) {
    return Finding{kind, severity, port, std::move(text), std::move(advice)};
}

// The health record when `body` is the driver's GET /health reply; nothing, with `problem`
// set, when it is not.
std::optional<steamvr::DriverHealth> readHealth(const std::string& body, std::string& problem,
                                                std::vector<std::string>& missing) {
    // With exceptions off, a body that does not parse yields a discarded value, which is no object
    // either, so the next check covers both cases.
    const json reply = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object()) {
        problem = "not a JSON object";
        return std::nullopt;
    }
    // Collects the absent keys instead of stopping at the first. Only a reply that lacks all of
    // them is rejected at once; one that lacks some is still read, and classifyPort turns the list
    // into a warning.
    for (const char* key : steamvr::kHealthReplyKeys) {
        if (!reply.contains(key)) {
            missing.push_back(key);
        }
    }
    if (missing.size() == std::size(steamvr::kHealthReplyKeys)) {
        problem = "the reply lacks " + common::joinedWithCommas(missing);
        return std::nullopt;
    }
    // A reply that cannot be read leaves the record empty and sets problem, which makes
    // classifyPort report an impostor instead of a driver.
    auto reading = steamvr::readParsedHealthReply(reply);
    if (!reading.record) {
        problem = "unreadable: " + reading.failure;
    }
    return std::move(reading.record);
}

std::string milliseconds(std::chrono::milliseconds duration) {
    return std::to_string(duration.count());
}

// The connection neither made nor refused in time. No firewall stands between a client and a
// loopback port: there the program did not accept, or the system was slow to refuse (Windows
// does so when it is not asked to refuse at once).
Finding noConnection(const std::string& host, int port) {
    const std::string within = "within " + milliseconds(steamvr::kProbeConnectTimeout) + " ms";
    if (steamvr::isLoopbackHost(host)) {
        return finding(FindingKind::NoConnection, Severity::Warning, port,
                       "neither accepted nor refused " + within,
                       "the program here is too busy to accept, or the system was slow to refuse");
    }
    return finding(FindingKind::NoConnection, Severity::Warning, port, "no connection " + within,
                   "a firewall drops it, or the program here is too busy to accept");
}

// Covers the outcomes without an HTTP reply. classifyPort handles Replied before it calls this, so
// of the two cases that break, only NoReply arrives from there and becomes NoAnswer.
Finding unansweredPort(const std::string& host, int port, ProbeOutcome outcome) {
    switch (outcome) {
        case ProbeOutcome::Refused:
            return finding(FindingKind::Refused, Severity::Info, port, "refused",
                           "nothing listens here");
        case ProbeOutcome::NoConnection:
            return noConnection(host, port);
        case ProbeOutcome::Replied:
        case ProbeOutcome::NoReply:
            break;
    }
    return finding(FindingKind::NoAnswer, Severity::Warning, port,
                   "connects, but no answer within " + milliseconds(steamvr::kProbeConnectTimeout) +
                       " + " + milliseconds(steamvr::kProbeReadTimeout) + " ms",
                   "a hung program holds this port");
}

// Judges the device by its state first and looks it up in the list only when the state is "ok". A
// bad state is a Problem and can decide the verdict; a device that is ok but not listed is a
// Warning and cannot.
Finding deviceFinding(int port, const steamvr::DriverState& state,
                      const std::optional<std::vector<steamvr::AudioDevice>>& devices) {
    const std::string id = state.audioDeviceId.empty() ? "(none)" : state.audioDeviceId;
    const std::string text = "audio device " + id + ": " + state.audioDeviceState;
    if (state.audioDeviceState != "ok") {
        std::string advice = kOtherDeviceState;
        for (const DeviceStateAdvice& known : kDeviceStates) {
            if (state.audioDeviceState == known.state) {
                advice = known.advice;
            }
        }
        return finding(FindingKind::AudioDevice, Severity::Problem, port, text, advice);
    }
    // Without a list there is nothing to compare, so the device passes here and addDriverFindings
    // reports the failed read.
    const bool listed =
        !devices || std::any_of(devices->begin(), devices->end(),
                                [&](const steamvr::AudioDevice& d) { return d.id == id; });
    if (!listed) {
        return finding(
            FindingKind::AudioDevice, Severity::Warning, port, text,
            "not among the " + std::to_string(devices->size()) + " devices the driver lists");
    }
    return finding(FindingKind::AudioDevice, Severity::Ok, port, text);
}

// Good and bad results are both recorded, except that a loaded driver and enabled audio input add
// no finding. The order sets the order of the printed lines, not the verdict, which follows
// kVerdictRules.
void addStateFindings(std::vector<Finding>& findings, int port, const steamvr::DriverHealth& health,
                      const steamvr::DriverState& state,
                      const std::optional<std::vector<steamvr::AudioDevice>>& devices) {
    findings.push_back(state.steamvrRunning
                           ? finding(FindingKind::SteamVr, Severity::Ok, port, "SteamVR running")
                           : finding(FindingKind::SteamVr, Severity::Problem, port,
                                     "SteamVR not running", "start SteamVR"));
    if (!state.driverLoaded) {
        findings.push_back(finding(FindingKind::DriverLoaded, Severity::Problem, port,
                                   "driver not loaded", "restart SteamVR"));
    }
    // The state name comes from the state record, but the flag that sets severity and advice comes
    // from the health record of the earlier probe. Inactive detection is Info, so it does not
    // prevent a healthy verdict.
    findings.push_back(finding(
        FindingKind::Detection, health.detectionActive ? Severity::Ok : Severity::Info, port,
        "detection " + state.detectionState +
            (health.detectionActive ? " (active)" : " (inactive)"),
        health.detectionActive ? "" : "sounds fire no button press until detection is active"));
    if (!health.audioEnabled) {
        findings.push_back(finding(FindingKind::AudioInput, Severity::Problem, port,
                                   "audio input disabled",
                                   "enable audio input in the add-on's settings"));
    }
    findings.push_back(deviceFinding(port, state, devices));
    findings.push_back(state.lastError
                           ? finding(FindingKind::LastError, Severity::Problem, port,
                                     "last error: " + *state.lastError,
                                     "fix its cause, then run vantrelctl clear-error")
                           : finding(FindingKind::LastError, Severity::Ok, port, "no last error"));
    findings.push_back(
        health.trainingActive
            ? finding(FindingKind::Training, Severity::Warning, port, "training in progress",
                      "detection waits until it ends (vantrelctl training progress, or cancel)")
            : finding(FindingKind::Training, Severity::Ok, port, "no training in progress"));
}

void addDriverFindings(std::vector<Finding>& findings, const std::string& host, int port,
                       const steamvr::DriverHealth& health) {
    // A client of this port alone, so that it reads the driver found and nothing else.
    const auto api = steamvr::createDriverApi(host, port, port);
    findings.push_back(api->checkStatus()
                           ? finding(FindingKind::Status, Severity::Ok, port, "status healthy")
                           : finding(FindingKind::Status, Severity::Problem, port,
                                     "GET /status failed", "restart SteamVR"));
    // The error text is fetched right after getState, before getDevices can replace it; a failed
    // device read asks for its own text further down.
    const auto state = api->getState();
    const auto stateError = api->getLastError();
    const auto devices = api->getDevices();
    if (!state) {
        findings.push_back(
            finding(FindingKind::ReadFailed, Severity::Problem, port, stateError,
                    "the driver's state cannot be read: versions of add-on and vantrelctl?"));
    } else {
        addStateFindings(findings, port, health, *state, devices);
    }
    // Checked apart from the state, so a driver that fails both reads gets two ReadFailed
    // findings. The verdict quotes the first, the one on the state.
    if (!devices) {
        findings.push_back(finding(FindingKind::ReadFailed, Severity::Problem, port,
                                   api->getLastError(), "the driver's device list cannot be read"));
    }
}

}  // namespace

// Writes to health only when the finding is Driver and leaves it untouched otherwise, so the
// caller passes an empty optional. The pointer must not be null when the driver replies.
Finding classifyPort(const std::string& host, int port, const PortProbe& probe,
                     std::optional<steamvr::DriverHealth>* health) {
    if (probe.outcome != ProbeOutcome::Replied) {
        return unansweredPort(host, port, probe.outcome);
    }
    const std::string answer = "HTTP " + std::to_string(probe.status) +
                               (probe.server.empty() ? "" : " from " + probe.server);
    // Any status but 200 rules the driver out, whatever the body holds: 404 reads as another
    // program, 503 as a failing one, and both are Info.
    if (probe.status != 200) {
        return finding(FindingKind::Foreign, Severity::Info, port, answer,
                       probe.status >= 500 ? "a failing program holds this port"
                                           : "another program holds this port");
    }
    std::string problem;
    std::vector<std::string> missing;
    auto read = readHealth(probe.body, problem, missing);
    if (!read) {
        return finding(FindingKind::Impostor, Severity::Problem, port, answer + ", " + problem,
                       "another program holds this port, and clients take it for the driver");
    }
    Finding driver =
        finding(FindingKind::Driver, Severity::Ok, port,
                "Vantrel driver " + (read->driverVersion.empty() ? std::string("(no version)")
                                                                 : read->driverVersion));
    // A readable reply with, say, one key absent is still the driver, but its finding goes from Ok
    // to Warning.
    if (!missing.empty()) {
        driver.severity = Severity::Warning;
        driver.advice =
            "its reply lacks " + common::joinedWithCommas(missing) + ": an older driver?";
    }
    *health = std::move(read);
    return driver;
}

Diagnosis diagnose(const DoctorTarget& target) {
    Diagnosis diagnosis;
    std::vector<Finding>& findings = diagnosis.findings;
    // 0 stands for no driver yet. It is set together with driverHealth, so a nonzero port
    // guarantees that the record dereferenced below is there.
    int driverPort = 0;
    std::optional<steamvr::DriverHealth> driverHealth;
    for (int port = target.firstPort; port <= target.lastPort; ++port) {
        std::optional<steamvr::DriverHealth> health;
        Finding found =
            classifyPort(target.host, port, steamvr::probePort(target.host, port), &health);
        // An impostor remains a Problem unless a driver was found on a lower port. With the driver
        // on 27016 and the impostor on 27017 it becomes a Warning and cannot lead to
        // ImpostorFirst; the other way round it does.
        if (found.kind == FindingKind::Impostor && driverPort != 0) {
            found.severity = Severity::Warning;  // the scan stops at the driver first
            found.advice =
                "another program answers as the driver would; clients find the "
                "driver on port " +
                std::to_string(driverPort) + " first";
        }
        // Must be tested before the branch below, or a second driver would replace the first as
        // the one to examine.
        if (found.kind == FindingKind::Driver && driverPort != 0) {
            found.severity = Severity::Info;
            found.advice =
                "a second driver; clients use the one on port " + std::to_string(driverPort);
        } else if (found.kind == FindingKind::Driver) {
            driverPort = port;
            driverHealth = health;
        }
        findings.push_back(std::move(found));
    }
    if (driverPort != 0) {
        addDriverFindings(findings, target.host, driverPort, *driverHealth);
    }
    diagnosis.verdict = decideVerdict(findings, target);
    return diagnosis;
}

}  // namespace vantrel::ctl
