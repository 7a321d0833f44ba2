// The verdict of a diagnosis, and the names of findings and verdicts in the JSON form.
#include "tools/vantrelctl/doctor.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/plain_text.h"
#include "steamvr/driver/loopback_host.h"

namespace vantrel::ctl {
namespace {

struct FindingInfo {
    FindingKind kind;
    const char* name;
};

// rowOf searches by kind, so the order of the rows does not matter, but a kind without a row is
// written as "unknown" in the JSON form.
constexpr FindingInfo kFindings[] = {
    {FindingKind::Refused, "refused"},
    {FindingKind::NoConnection, "no_connection"},
    {FindingKind::NoAnswer, "no_answer"},
    {FindingKind::Foreign, "foreign"},
    {FindingKind::Impostor, "impostor"},
    {FindingKind::Driver, "driver"},
    {FindingKind::Status, "status"},
    {FindingKind::SteamVr, "steamvr"},
    {FindingKind::DriverLoaded, "driver_loaded"},
    {FindingKind::Detection, "detection"},
    {FindingKind::AudioInput, "audio_input"},
    {FindingKind::AudioDevice, "audio_device"},
    {FindingKind::LastError, "last_error"},
    {FindingKind::Training, "training"},
    {FindingKind::ReadFailed, "read_failed"},
};

// Verdict texts: {port} is the port of the finding that led to the verdict (the driver's for
// DriverOk), {range} the scanned range, {text} and {advice} that finding's own.
struct VerdictInfo {
    VerdictKind kind;
    const char* name;
    const char* text;
};

constexpr VerdictInfo kVerdicts[] = {
    {VerdictKind::DriverOk, "driver_ok", "driver OK on port {port}"},
    {VerdictKind::NoDriver, "no_driver",
     "no driver in {range}: is SteamVR running, and the add-on enabled in SteamVR's settings?"},
    {VerdictKind::PortsHang, "ports_hang",
     "no driver in {range}, and port {port} accepts connections but never answers: a hung "
     "program holds it (the driver itself if SteamVR hangs); restart SteamVR, or end that "
     "program"},
    {VerdictKind::PortsTaken, "ports_taken",
     "no driver in {range}, and other programs hold every port of it: the driver has no port "
     "left; end one of them and restart SteamVR"},
    {VerdictKind::ImpostorFirst, "impostor_first",
     "port {port} answers GET /health for another program, and clients connect there instead "
     "of the driver: end that program or move it off {range}"},
    {VerdictKind::StatusFailed, "status_failed",
     "the driver on port {port} does not report healthy ({text}): restart SteamVR"},
    {VerdictKind::ReadFailed, "read_failed",
     "the driver on port {port} answers, but {text}: use matching versions of the add-on and "
     "vantrelctl"},
    {VerdictKind::SteamVrNotRunning, "steamvr_not_running",
     "SteamVR is not running: start SteamVR"},
    {VerdictKind::DriverNotLoaded, "driver_not_loaded",
     "the driver is not loaded: restart SteamVR, and check that the add-on is enabled in "
     "SteamVR's settings"},
    {VerdictKind::AudioDisabled, "audio_disabled",
     "audio input is disabled in the driver: enable it in the add-on's settings"},
    {VerdictKind::AudioDevice, "audio_device", "{text}: {advice}"},
    {VerdictKind::DriverError, "driver_error",
     "the driver reports an error ({text}): fix its cause, then run vantrelctl clear-error"},
};

// The problems that decide the verdict when a driver was found, most fundamental first.
struct VerdictRule {
    // Counts only in a finding of severity Problem; a Warning of the same kind is passed over.
    FindingKind problem;
    VerdictKind verdict;
};

// The order is the priority: decideVerdict stops at the first rule that a finding meets. An
// impostor comes first because clients connect to it before they reach the driver, which makes the
// driver's own problems secondary.
constexpr VerdictRule kVerdictRules[] = {
    {FindingKind::Impostor, VerdictKind::ImpostorFirst},
    {FindingKind::Status, VerdictKind::StatusFailed},
    {FindingKind::ReadFailed, VerdictKind::ReadFailed},
    {FindingKind::SteamVr, VerdictKind::SteamVrNotRunning},
    {FindingKind::DriverLoaded, VerdictKind::DriverNotLoaded},
    {FindingKind::AudioInput, VerdictKind::AudioDisabled},
    {FindingKind::AudioDevice, VerdictKind::AudioDevice},
    {FindingKind::LastError, VerdictKind::DriverError},
};

// The row of `table` for `kind`; nullptr when it has none.
template <typename Row, std::size_t N, typename Kind>
const Row* rowOf(const Row (&table)[N], Kind kind) {
    for (const Row& row : table) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

std::string rangeText(const DoctorTarget& target) {
    return std::to_string(target.firstPort) + "-" + std::to_string(target.lastPort);
}

// cause is the finding that decided the verdict, or null when none did. {port} names the cause's
// port, while Verdict::port is the driver's: with an impostor on 27016 and the driver on 27017,
// the text says 27016 and the port field 27017. Without a cause, {port} falls back to driverPort.
Verdict makeVerdict(VerdictKind kind, const Finding* cause, int driverPort,
                    const DoctorTarget& target) {
    const VerdictInfo* info = rowOf(kVerdicts, kind);
    std::string text = info != nullptr ? info->text : "";
    common::fillPlaceholder(text, "{port}", std::to_string(cause ? cause->port : driverPort));
    common::fillPlaceholder(text, "{range}", rangeText(target));
    common::fillPlaceholder(text, "{text}", cause ? cause->text : std::string());
    common::fillPlaceholder(text, "{advice}", cause ? cause->advice : std::string());
    return Verdict{kind, driverPort, text};
}

}  // namespace

const char* findingName(FindingKind kind) {
    const FindingInfo* info = rowOf(kFindings, kind);
    return info != nullptr ? info->name : "unknown";
}

const char* verdictName(VerdictKind kind) {
    const VerdictInfo* info = rowOf(kVerdicts, kind);
    return info != nullptr ? info->name : "unknown";
}

const char* severityName(Severity severity) {
    switch (severity) {
        case Severity::Ok:
            return "ok";
        case Severity::Info:
            return "info";
        case Severity::Warning:
            return "warning";
        case Severity::Problem:
            return "problem";
    }
    return "unknown";
}

// Decides in three steps: the first rule met by a Problem finding, then DriverOk if a driver was
// found, and otherwise one of the three verdicts on a range without a driver. Findings of lower
// severity do not prevent DriverOk.
Verdict decideVerdict(const std::vector<Finding>& findings, const DoctorTarget& target) {
    // diagnose adds its findings in port order, so this is the first driver, the one whose state
    // was read.
    const auto driver = std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.kind == FindingKind::Driver;
    });
    const int driverPort = driver == findings.end() ? 0 : driver->port;
    // Rules form the outer loop so that their order outweighs that of the findings. If SteamVR is
    // off and the device list is unreadable, the SteamVR finding comes earlier in the list, yet
    // ReadFailed wins by its earlier rule.
    for (const VerdictRule& rule : kVerdictRules) {
        for (const Finding& f : findings) {
            if (f.kind == rule.problem && f.severity == Severity::Problem) {
                return makeVerdict(rule.verdict, &f, driverPort, target);
            }
        }
    }
    if (driverPort != 0) {
        return makeVerdict(VerdictKind::DriverOk, nullptr, driverPort, target);
    }
    const auto count = [&](FindingKind kind) {
        return std::count_if(findings.begin(), findings.end(),
                             [kind](const Finding& f) { return f.kind == kind; });
    };
    // A loopback port that neither accepted nor refused in time may well be closed (a system
    // slow to refuse), so it does not count as held by another program.
    const bool loopback = steamvr::isLoopbackHost(target.host);
    // Both ends count: 27015 to 27017 is 3 ports. A reversed range gives 0 or less, and the ports
    // > 0 test keeps it from passing as fully taken when the counts are 0 too.
    const long ports = static_cast<long>(target.lastPort) - target.firstPort + 1;
    // Of three ports, two foreign and one unanswered give 3 == 3 and so PortsTaken. If the third
    // made no connection instead, the sum stays 2 on loopback and the verdict is NoDriver, while
    // another host still reaches 3.
    if (ports > 0 && count(FindingKind::Refused) == 0 &&
        count(FindingKind::Foreign) + count(FindingKind::NoAnswer) +
                (loopback ? 0 : count(FindingKind::NoConnection)) ==
            ports) {
        return makeVerdict(VerdictKind::PortsTaken, nullptr, 0, target);
    }
    // Tested after PortsTaken, so it applies when at least one port was not counted as held. The
    // lowest unanswered port is named, as the findings are in port order.
    for (const Finding& f : findings) {
        if (f.kind == FindingKind::NoAnswer) {
            return makeVerdict(VerdictKind::PortsHang, &f, 0, target);
        }
    }
    // An empty range also ends here, as it has no findings.
    return makeVerdict(VerdictKind::NoDriver, nullptr, 0, target);
}

}  // namespace vantrel::ctl
