/*
 * Holds the table of reply parts that vary between runs and answers questions about a route from
 * it. The comparison gets its ignored pointers from ignoredPointers, the help text is built from
 * the same table, and so a new rule reaches both at once. Time-outs come from the client's own
 * route map, with a fixed pair for routes it lacks.
 */
#include "tools/vantrelctl/drift_routes.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "steamvr/driver/driver_routes.h"

namespace vantrel::ctl {
namespace {

using namespace std::chrono_literals;
using steamvr::RequestTimeouts;

constexpr IgnoreScope kValues = IgnoreScope::Values;
constexpr IgnoreScope kEverything = IgnoreScope::Everything;

// What varies from run to run against the same driver in the same starting state: times,
// counters, the sound in the room and what a training run derives from it, and how far a run
// has got when it is asked (the diff keeps the recorded pauses, so a run is at least as far).
const std::vector<IgnoreRule> kIgnoreRules = {
    {"GET", "/state", "/trigger_count", kValues, "counts every trigger since the driver started"},
    {"GET", "/state", "/last_trigger_at", kEverything,
     "the time of the last trigger, left out before the first one"},
    {"POST", "/debug/trigger", "/trigger_count", kValues,
     "counts every trigger since the driver started"},
    {"POST", "/debug/trigger", "/last_trigger_at", kValues, "the time of this trigger"},
    {"GET", "/telemetry/level", "/rms_normalized", kValues, "the sound in the room"},
    {"GET", "/telemetry/level", "/dbfs", kValues, "the sound in the room"},
    {"GET", "/training/progress", "/samples_collected", kValues, "grows with time during a run"},
    {"GET", "/training/progress", "/state", kValues, "a run turns from collecting to ready"},
    {"GET", "/training/progress", "/thresholds_preview", kEverything,
     "appears once a run has enough samples; derived from the room's sound"},
    {"POST", "/training/start", "/reason", kValues, "a refusal names how far the run is"},
    {"POST", "/training/recompute", "/thresholds_preview", kValues,
     "derived from the room's sound"},
    {"POST", "/training/recompute", "/reason", kValues, "a refusal counts the samples so far"},
    {"POST", "/training/finalize", "/energy_threshold", kValues, "derived from the room's sound"},
    {"POST", "/training/finalize", "/reason", kValues, "a refusal counts the samples so far"},
};

// Used by routeTimeouts when the client's map has no entry for the route.
constexpr RequestTimeouts kOtherRouteTimeouts{2s, 2s};

bool sameRoute(const char* method, const char* path, const std::string& otherMethod,
               const std::string& otherPath) {
    // Compares the text exactly, so a path with a query string or a trailing slash does not match
    // a rule written without it.
    return otherMethod == method && otherPath == path;
}

std::string padded(std::string text, std::size_t width) {
    // At least two spaces follow the text even when it is wider than the column, so two columns
    // never run together.
    text.resize(std::max(text.size() + 2, width), ' ');
    return text;
}

}  // namespace

const std::vector<IgnoreRule>& ignoreRules() {
    return kIgnoreRules;
}

std::vector<IgnoredPointer> ignoredPointers(const std::string& method, const std::string& path,
                                            const std::vector<std::string>& extra) {
    std::vector<IgnoredPointer> pointers;
    for (const IgnoreRule& rule : kIgnoreRules) {
        if (sameRoute(rule.method, rule.path, method, path)) {
            pointers.push_back({rule.pointer, rule.scope});
        }
    }
    for (const std::string& pointer : extra) {
        // These come on top of the route's rules. If both name the same pointer, the wider scope
        // wins, because a difference is dropped as soon as one entry covers it.
        pointers.push_back({pointer, IgnoreScope::Everything});
    }
    return pointers;
}

RequestTimeouts routeTimeouts(const std::string& method, const std::string& path) {
    // Built on the first call and kept for later ones. The lookup key is the method, a space and
    // the path, such as "GET /state".
    static const std::map<std::string, RequestTimeouts> clientTimeouts =
        steamvr::clientRouteTimeouts();
    const auto found = clientTimeouts.find(method + " " + path);
    return found == clientTimeouts.end() ? kOtherRouteTimeouts : found->second;
}

std::string ignoreRulesText() {
    std::string text;
    for (const IgnoreRule& rule : kIgnoreRules) {
        // The widths fit the longest entries of the table: "POST /training/recompute" has 24
        // characters and fills 26 with its two spaces. A longer entry would push its own line out
        // of line with the others.
        text += "  " + padded(std::string(rule.method) + " " + rule.path, 26) +
                padded(rule.pointer, 22) +
                (rule.scope == IgnoreScope::Values ? "value: " : "all: ") + rule.why + "\n";
    }
    return text;
}

}  // namespace vantrel::ctl
