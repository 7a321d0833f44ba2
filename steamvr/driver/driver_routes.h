// The requests the driver control client sends, so that a test can hold them against the
// driver API document (docs/driver-api.yaml). Not installed.
#pragma once

#include <string>
#include <vector>

namespace vantrel::steamvr {

// Every route and method the client sends, "METHOD /path", sorted, each once.
std::vector<std::string> clientRouteNames();

}  // namespace vantrel::steamvr
