/*
 * Serves the simulated driver over a loopback HTTP server and can disturb chosen routes with
 * injected faults. start() hands the route table to a new server, whose handler is handle(): it
 * records the request, applies the route's delay, drop or status fault, and otherwise lets the
 * model answer. lifecycle_ keeps start and stop apart, while mutex_ guards faults, counts,
 * recorded requests and the last error; where both are held, lifecycle_ is taken first. The model,
 * faults and counts belong to this object and not to the server, so they survive a restart.
 */
#include "tools/driver_sim/driver_sim.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "common/json_text.h"
#include "common/plain_text.h"
#include "tools/driver_sim/driver_model.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr int kMaxDelayMs = 600000;
constexpr const char* kUnknownRoutes = "(unknown route)";

using RouteHandler = ModelReply (*)(DriverModel&, const std::string& body);

// The handler is a plain function pointer, so the table's lambdas cannot capture anything and get
// the model as an argument.
struct Route {
    const char* method;
    const char* path;
    RouteHandler handler;
};

// One entry here is enough for a route to be served, counted, listed by routeNames() and accepted
// for faults.
const Route kRoutes[] = {
    {"GET", "/health", [](DriverModel& m, const std::string&) { return m.health(); }},
    {"GET", "/status", [](DriverModel& m, const std::string&) { return m.status(); }},
    {"GET", "/state", [](DriverModel& m, const std::string&) { return m.state(); }},
    {"GET", "/devices", [](DriverModel& m, const std::string&) { return m.devices(); }},
    {"GET", "/telemetry/level", [](DriverModel& m, const std::string&) { return m.level(); }},
    {"GET", "/settings", [](DriverModel& m, const std::string&) { return m.settings(); }},
    {"PUT", "/settings", [](DriverModel& m, const std::string& b) { return m.putSettings(b); }},
    {"POST", "/state/clear-error",
     [](DriverModel& m, const std::string&) { return m.clearError(); }},
    {"POST", "/training/start",
     [](DriverModel& m, const std::string&) { return m.trainingStart(); }},
    {"GET", "/training/progress",
     [](DriverModel& m, const std::string&) { return m.trainingProgress(); }},
    {"POST", "/training/finalize",
     [](DriverModel& m, const std::string& b) { return m.trainingFinalize(b); }},
    {"POST", "/training/cancel",
     [](DriverModel& m, const std::string&) { return m.trainingCancel(); }},
    {"POST", "/training/recompute",
     [](DriverModel& m, const std::string& b) { return m.trainingRecompute(b); }},
    {"POST", "/debug/trigger", [](DriverModel& m, const std::string&) { return m.trigger(); }},
};

// Counts, faults and recorded requests all use this form as their map key, such as "GET /state",
// so it must be built the same way everywhere.
std::string routeKey(const std::string& method, const std::string& path) {
    return method + " " + path;
}

// Matches exactly, case included: "get" or a trailing slash finds nothing and gives null.
const Route* findRoute(const std::string& method, const std::string& path) {
    for (const Route& route : kRoutes) {
        if (method == route.method && path == route.path) {
            return &route;
        }
    }
    return nullptr;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text must return here, because substr throws when its start is past the end.
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// Writes the reason to `error`, which must not be null, and touches it only when it refuses. A
// drop fault has no value to check.
bool checkFault(const Fault& fault, std::string* error) {
    if (!findRoute(fault.method, fault.path)) {
        *error = "unknown route \"" + routeKey(fault.method, fault.path) +
                 "\" (routes: " + common::joinedWithCommas(routeNames()) + ")";
        return false;
    }
    if (fault.kind == FaultKind::Status && (fault.value < 200 || fault.value > 599)) {
        *error = "status must be between 200 and 599";
        return false;
    }
    if (fault.kind == FaultKind::Delay && (fault.value < 0 || fault.value > kMaxDelayMs)) {
        *error = "delay must be between 0 and " + std::to_string(kMaxDelayMs) + " ms";
        return false;
    }
    return true;
}

HttpReply injectedReply(int status, const std::string& key) {
    json body = {{"injected_status", status}};
    if (status >= 400) {
        body = {{"error", "injected_fault"},
                {"reason", "status " + std::to_string(status) + " injected for " + key}};
        // A 400 also carries "field", as the model's own 400 replies do; statuses below 400 carry
        // only the injected number.
        if (status == 400) {
            body["field"] = "injected_fault";
        }
    }
    return HttpReply{status, common::jsonText(body), {}};
}

}  // namespace

std::string requestLogText(const RequestLogEntry& entry) {
    const std::string request = entry.method.empty()
                                    ? std::string("(unreadable request)")
                                    : entry.method + " " + shortenedPath(entry.path);
    return entry.dropped ? request + " dropped (no reply)"
                         : request + " " + std::to_string(entry.status);
}

std::vector<std::string> routeNames() {
    std::vector<std::string> names;
    for (const Route& route : kRoutes) {
        names.push_back(routeKey(route.method, route.path));
    }
    return names;
}

// Splits at the last '=' and then at the first blank: "POST /training/start=503" gives method
// POST, path /training/start and value 503. A drop fault takes no value, so its text is not split
// at '='.
std::optional<Fault> parseFault(FaultKind kind, const std::string& text, std::string* error) {
    Fault fault;
    fault.kind = kind;
    const char* form = kind == FaultKind::Status  ? "\"METHOD /path=CODE\""
                       : kind == FaultKind::Delay ? "\"METHOD /path=MS\""
                                                  : "\"METHOD /path\"";
    std::string route = text;
    if (kind != FaultKind::Drop) {
        const auto eq = text.rfind('=');
        const std::string value = eq == std::string::npos ? "" : trim(text.substr(eq + 1));
        // At most nine digits are let through, so stoi cannot overflow: 999999999 still fits an
        // int. The test for digits also refuses a sign. A missing '=' ends here too, so `eq` is a
        // real position below.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            *error = "expected " + std::string(form) + " with a whole number after '='";
            return std::nullopt;
        }
        fault.value = std::stoi(value);
        route = text.substr(0, eq);
    }
    route = trim(route);
    const auto space = route.find_first_of(" \t");
    if (space != std::string::npos) {
        fault.method = route.substr(0, space);
        fault.path = trim(route.substr(space));
    }
    // Refuses what the splitting left over: without a blank the method is empty, and "GET
    // /state=5=7" leaves "/state=5" as its path.
    if (fault.method.empty() || fault.path.empty() || fault.path[0] != '/' ||
        fault.path.find_first_of(" \t=") != std::string::npos) {
        *error = "expected " + std::string(form);
        return std::nullopt;
    }
    if (!checkFault(fault, error)) {
        return std::nullopt;
    }
    return fault;
}

// The model gets its own copy of the StartState part of the options. options_ must be declared
// before model_ in the class, since model_ is built from it.
DriverSim::DriverSim(SimOptions options)
    : options_(std::move(options)), model_(static_cast<const StartState&>(options_)) {}

DriverSim::~DriverSim() {
    // The server's callbacks hold `this`, so it has to stop while the members they use still
    // exist.
    stop();
}

bool DriverSim::start() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (server_) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = "already running on port " + std::to_string(port_.load());
        return false;
    }
    // The faults from the options are added on the first start only, so a restart does not bring
    // back what clearFaults() removed. If one is refused the flag stays unset and the next start
    // tries them all again; adding one twice just sets the same value.
    if (!optionFaultsAdded_) {
        for (const Fault& fault : options_.faults) {
            if (!addFault(fault)) {
                return false;
            }
        }
        optionFaultsAdded_ = true;
    }

    LoopbackServerSetup setup;
    for (const Route& route : kRoutes) {
        setup.routes.push_back({route.method, route.path});
    }
    setup.handler = [this](const HttpRequest& request, IHttpConnection& connection) {
        return handle(request, connection);
    };
    setup.onRequest = [this](const std::string& method, const std::string& path) {
        // Unknown routes share one count, so that made-up paths cannot grow the map.
        const std::string key = findRoute(method, path) ? routeKey(method, path) : kUnknownRoutes;
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[key];
        ++total_;
    };
    setup.onLog = options_.requestLog;
    setup.maxBodyBytes = kMaxBodyBytes;

    // A restart comes back on the port it had, as a restarted driver would.
    const int previous = port_.load();
    // Zero means no port is set. A former port comes before the configured one, and that before
    // the range. After a run on port 9000 both ends are 9000, so a restart fails if that port is
    // taken instead of moving to another.
    const int first = previous ? previous : options_.port ? options_.port : options_.portStart;
    const int last = previous ? previous : options_.port ? options_.port : options_.portEnd;
    auto server = std::make_unique<LoopbackServer>(std::move(setup));
    if (!server->start(first, last)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied now because the failed server goes away on return. server_ stays empty, so
        // start() can be called again.
        lastError_ = server->lastError();
        return false;
    }
    port_ = server->port();
    server_ = std::move(server);
    return true;
}

// Calling it again, or before start(), does nothing. mutex_ is left free while the server stops,
// because a request still in progress may need it in handle().
void DriverSim::stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (server_) {
        server_->stop();
        server_.reset();
    }
}

// stop() does not reset the value, so after a stop this still gives the last port used.
int DriverSim::port() const {
    return port_.load();
}

std::string DriverSim::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

bool DriverSim::addFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!checkFault(fault, &lastError_)) {
        return false;
    }
    // Each route has one record holding all three kinds. A new fault replaces only its own kind: a
    // delay of 200 followed by a status of 503 answers 503 after 200 ms.
    RouteFaults& faults = faults_[routeKey(fault.method, fault.path)];
    switch (fault.kind) {
        case FaultKind::Status:
            faults.status = fault.value;
            break;
        case FaultKind::Delay:
            faults.delayMs = fault.value;
            break;
        case FaultKind::Drop:
            faults.drop = true;
            break;
    }
    return true;
}

HttpReply DriverSim::handle(const HttpRequest& request, IHttpConnection& connection) {
    const std::string key = routeKey(request.method, request.path);
    // The faults are copied so that the lock is released before the delay; holding it would block
    // all other requests and clearFaults() for as long. A fault changed meanwhile applies from the
    // next request on.
    RouteFaults faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the faults are applied, so a request that is then dropped or given an
        // injected status can still be looked up.
        lastRequests_[key] = RecordedRequest{request.body, request.contentType};
        const auto it = faults_.find(key);
        if (it != faults_.end()) {
            faults = it->second;
        }
    }
    if (faults.delayMs && !connection.waitFor(std::chrono::milliseconds(*faults.delayMs))) {
        connection.dropReply();  // stopping: the reply could not be written anyway
        return HttpReply{};
    }
    if (faults.drop) {
        connection.dropReply();
        return HttpReply{};
    }
    // With a status injected the model is never asked, so a faulted POST /debug/trigger does not
    // raise the trigger count.
    if (faults.status) {
        return injectedReply(*faults.status, key);
    }
    // The server hands over only the routes of kRoutes (it refuses the others with 404 itself).
    const ModelReply reply = findRoute(request.method, request.path)->handler(model_, request.body);
    return HttpReply{reply.status, common::jsonText(reply.body), {}};
}

bool DriverSim::setStatusFault(const std::string& method, const std::string& path, int status) {
    return addFault(Fault{FaultKind::Status, method, path, status});
}

bool DriverSim::setDelayFault(const std::string& method, const std::string& path,
                              std::chrono::milliseconds delay) {
    // Narrowing a very long delay to int could turn it into a valid one. Clamping to -1 and
    // 600001, each just outside the allowed range, keeps a bad delay bad, so checkFault still
    // refuses it.
    const auto ms = std::clamp<std::int64_t>(delay.count(), -1, kMaxDelayMs + 1);
    return addFault(Fault{FaultKind::Delay, method, path, static_cast<int>(ms)});
}

bool DriverSim::setDropFault(const std::string& method, const std::string& path) {
    return addFault(Fault{FaultKind::Drop, method, path, 0});
}

// Only the faults go; the counts and recorded requests stay.
void DriverSim::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

// A route that is not in the table gives 0 even if it was requested, since such requests are
// counted under the shared key that unknownRouteCount() reads.
std::uint64_t DriverSim::requestCount(const std::string& method, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(routeKey(method, path));
    return it == counts_.end() ? 0 : it->second;
}

std::uint64_t DriverSim::unknownRouteCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(kUnknownRoutes);
    return it == counts_.end() ? 0 : it->second;
}

std::uint64_t DriverSim::totalRequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

// Gives a copy of the latest request that reached handle(). Routes outside the table never get
// there, so they have no record.
std::optional<RecordedRequest> DriverSim::lastRequest(const std::string& method,
                                                      const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = lastRequests_.find(routeKey(method, path));
    if (it == lastRequests_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// This and the calls below go straight to the model, which has its own lock, so they need no
// mutex_ and work whether or not the server is running.
std::uint64_t DriverSim::triggerCount() const {
    return model_.triggerCount();
}

std::optional<std::chrono::system_clock::time_point> DriverSim::lastTriggerAt() const {
    return model_.lastTriggerAt();
}

std::optional<std::string> DriverSim::driverLastError() const {
    return model_.lastError();
}

void DriverSim::setDriverLastError(std::optional<std::string> text) {
    model_.setLastError(std::move(text));
}

void DriverSim::setAudioEnabled(bool enabled) {
    model_.setAudioEnabled(enabled);
}

void DriverSim::setDetectionActive(bool active) {
    model_.setDetectionActive(active);
}

std::string DriverSim::settingsJson() const {
    return common::jsonText(model_.settingsDocument());
}

std::string DriverSim::trainingState() const {
    return model_.trainingState();
}

std::uint64_t DriverSim::samplesCollected() const {
    return model_.samplesCollected();
}

// Lets a caller finish a run without waiting for the clock: adding 100 makes it ready at once.
void DriverSim::collectTrainingSamples(std::uint64_t count) {
    model_.collectSamples(count);
}

std::optional<float> DriverSim::adoptedEnergyThreshold() const {
    return model_.adoptedEnergyThreshold();
}

}  // namespace vantrel::sim
