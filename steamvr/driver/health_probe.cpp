/*
 * Turns one GET exchange into a PortProbe: the arrival of a reply, or else the transport error,
 * picks the outcome, which is recorded under its name before the reply's fields are handed over.
 */
#include "steamvr/driver/health_probe.h"

#include <utility>

#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/http_request.h"

namespace vantrel::steamvr {
namespace {

// Called only when no reply came; a failed read and a failed write both end as NoReply.
ProbeOutcome unansweredOutcome(TransportError error) {
    switch (error) {
        case TransportError::Connection:
            return ProbeOutcome::Refused;
        case TransportError::ConnectionTimeout:
            return ProbeOutcome::NoConnection;
        case TransportError::None:
        case TransportError::Read:
        case TransportError::Write:
        case TransportError::Other:
            break;
    }
    return ProbeOutcome::NoReply;
}

const char* probeOutcomeName(ProbeOutcome outcome) {
    switch (outcome) {
        case ProbeOutcome::Replied:
            return "Replied";
        case ProbeOutcome::Refused:
            return "Refused";
        case ProbeOutcome::NoConnection:
            return "NoConnection";
        case ProbeOutcome::NoReply:
            break;
    }
    return "NoReply";
}

}  // namespace

PortProbe probePort(const std::string& host, int port, const char* operation) {
    HttpOutcome outcome = sendRequest(host, port, HttpMethod::Get, kProbePath,
                                      RequestTimeouts{kProbeConnectTimeout, kProbeReadTimeout});
    PortProbe probe;
    probe.outcome = outcome.responded ? ProbeOutcome::Replied : unansweredOutcome(outcome.error);
    // Comes before the early return so that unanswered probes are recorded too.
    recordOutcome(outcome, operation, probeOutcomeName(probe.outcome));
    if (!outcome.responded) {
        return probe;
    }
    // Any status is copied: a 404 gives Replied with status 404, so found() is false.
    probe.status = outcome.status;
    probe.server = std::move(outcome.server);
    probe.body = std::move(outcome.body);
    return probe;
}

}  // namespace vantrel::steamvr
