// The requests the driver control client sends, so that a test can hold them against the
// driver API document (docs/driver-api.yaml). Not installed.
#pragma once

#include <map>
#include <set>
#include <string>

#include "steamvr/driver/http_request.h"

namespace vantrel::steamvr {

// Every route and method the client sends, "METHOD /path", with the statuses it tells apart:
// 200 and, for the settings and training actions, those of its rejection table. Any other
// status is a plain failure to it.
std::map<std::string, std::set<int>> clientRoutes();

// The time-outs the client gives each of those routes, the longest where it sends one in several
// ways (GET /health: the scan's probe, the health read and the detection query).
std::map<std::string, RequestTimeouts> clientRouteTimeouts();

}  // namespace vantrel::steamvr
