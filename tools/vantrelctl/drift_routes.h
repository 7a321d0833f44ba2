// What `vantrelctl diff` knows per route of the driver: the time-outs it sends the route with
// (the client's own), and the parts of the route's replies that vary from run to run, which the
// comparison leaves out (docs/vantrelctl.md shows the same table).
#pragma once

#include <string>
#include <vector>

#include "steamvr/driver/http_request.h"
#include "tools/vantrelctl/json_drift.h"

namespace vantrel::ctl {

struct IgnoreRule {
    const char* method;
    const char* path;
    const char* pointer;
    IgnoreScope scope;
    const char* why;
};

// Every rule, grouped by route.
const std::vector<IgnoreRule>& ignoreRules();

// The pointers left out of the comparison of a reply of METHOD path: the route's rules, then
// `extra` (from --ignore) with nothing below them counting, whatever the route.
std::vector<IgnoredPointer> ignoredPointers(const std::string& method, const std::string& path,
                                            const std::vector<std::string>& extra);

// The client's time-outs for the route, the longest where it uses the route in several ways;
// for a route the client never sends, a generous pair.
steamvr::RequestTimeouts routeTimeouts(const std::string& method, const std::string& path);

// The rules as help text: one line per rule, "  GET /state  /trigger_count  values: why".
std::string ignoreRulesText();

}  // namespace vantrel::ctl
