#include "steamvr/driver/health_probe.h"

#include <utility>

#include "steamvr/driver/http_request.h"

namespace vantrel::steamvr {
namespace {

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

}  // namespace

PortProbe probePort(const std::string& host, int port) {
    HttpOutcome outcome = sendRequest(host, port, HttpMethod::Get, kProbePath,
                                      RequestTimeouts{kProbeConnectTimeout, kProbeReadTimeout});
    PortProbe probe;
    if (!outcome.responded) {
        probe.outcome = unansweredOutcome(outcome.error);
        return probe;
    }
    probe.outcome = ProbeOutcome::Replied;
    probe.status = outcome.status;
    probe.server = std::move(outcome.server);
    probe.body = std::move(outcome.body);
    return probe;
}

}  // namespace vantrel::steamvr
