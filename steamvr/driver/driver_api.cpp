/*
 * Finds the driver by probing a range of ports, then sends one HTTP request per query or action
 * and turns the outcome into a result value, with most failures described in lastError_. Requests
 * go to the port connect() stored; most operations run ensureConnected() first, so calling
 * connect() beforehand is optional. GET queries pass through fetchRecord and readRecord, training
 * and settings actions through runAction and actionReply, and constant tables supply paths,
 * time-outs and the statuses told apart. Outcomes of requests after the scan go to recordOutcome
 * under a result name. The same tables feed clientRoutes() and clientRouteTimeouts(), so these
 * follow what the operations send.
 */
#include "steamvr/driver/driver_api.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "steamvr/driver/driver_replies.h"
#include "steamvr/driver/driver_routes.h"
#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/health_probe.h"
#include "steamvr/driver/http_request.h"
#include "steamvr/driver/result_names.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using common::logDebug;
using common::logInfo;
using common::logWarn;

constexpr const char* kStatusPath = "/status";
// The first value limits connecting, the second reading the reply; the other time-out pairs here
// use the same order.
constexpr RequestTimeouts kStatusTimeouts{2s, 2s};
constexpr const char* kTriggerPath = "/debug/trigger";
constexpr RequestTimeouts kTriggerTimeouts{250ms, 250ms};

// The recorded outcomes of the operations that answer with a flag or a record: the request
// succeeded, failed (no reply, or a status other than 200), or its reply did not read.
constexpr const char* kOkOutcome = "Ok";
constexpr const char* kFailedOutcome = "Failed";
constexpr const char* kUnreadableOutcome = "Unreadable";

constexpr const char* kSlowText = "Driver responded slowly (timeout) on at least one port";
constexpr const char* kNotListeningText =
    "Driver not listening on any port (ECONNREFUSED on all ports)";

// How one port's probe counts in the scan: a connection that did not come in time counts as
// nothing listening, any reply but 200 and a missing reply as slow.
enum class ScanKind { Found, Slow, NotListening };

// Something that accepted the connection but gave no usable answer counts as Slow, so that
// connect() can tell an occupied port from an empty one.
ScanKind classifyScan(const PortProbe& probe) {
    switch (probe.outcome) {
        case ProbeOutcome::Replied:
            return probe.found() ? ScanKind::Found : ScanKind::Slow;
        case ProbeOutcome::Refused:
        case ProbeOutcome::NoConnection:
            return ScanKind::NotListening;
        case ProbeOutcome::NoReply:
            break;
    }
    // Reached by NoReply, and by any outcome value that has no case above.
    return ScanKind::Slow;
}

}  // namespace

// Stores the range only; no port is probed until connect() or an operation that needs the driver
// runs.
DriverApi::DriverApi(const std::string& host, int portStart, int portEnd)
    : host_(host), portStart_(portStart), portEnd_(portEnd) {
    logDebug("DriverApi created (host: ", host_, ", ports: ", portStart_, "-", portEnd_, ")");
}

DriverApi::~DriverApi() {
    // The qualified name spells out what a virtual call does in a destructor anyway: it runs this
    // class's version, not an override further down.
    DriverApi::disconnect();
}

// Probes the ports in ascending order and keeps the first that answers properly. When already
// connected it returns Ok without a request, so a driver that has since stopped is noticed only
// when a later request fails. Should portStart_ exceed portEnd_, the loop does not run and the
// result is NotListening.
ConnectResult DriverApi::connect() {
    if (connected_) {
        return ConnectResult::Ok;
    }
    logInfo("Connecting to Vantrel driver...");
    bool sawSlowPort = false;
    for (int port = portStart_; port <= portEnd_; ++port) {
        logDebug("Trying port ", port, "...");
        switch (classifyScan(probePort(host_, port, kScanOperation))) {
            case ScanKind::Found:
                port_ = port;
                connected_ = true;
                logInfo("Connected to Vantrel driver on port ", port);
                return ConnectResult::Ok;
            case ScanKind::Slow:
                // Remembered rather than returned, because a later port may still hold the driver.
                sawSlowPort = true;
                break;
            case ScanKind::NotListening:
                break;
        }
    }
    // One slow port outweighs any number of refused ones: refused, slow, refused gives Timeout,
    // and only a scan without a slow port gives NotListening. A successful scan leaves the older
    // text in lastError_.
    lastError_ = sawSlowPort ? kSlowText : kNotListeningText;
    logWarn(lastError_);
    return sawSlowPort ? ConnectResult::Timeout : ConnectResult::NotListening;
}

// Only forgets the port; no request is sent, and lastError_ stays readable afterwards.
void DriverApi::disconnect() {
    if (!connected_) {
        return;
    }
    logInfo("Disconnecting from Vantrel driver");
    connected_ = false;
    port_ = 0;
}

// While there is no connection, each call scans the whole range again until a port is found, so
// repeated calls without a driver pay for the probes every time. On failure lastError_ holds the
// text from connect().
bool DriverApi::ensureConnected() {
    return connected_ || connect() == ConnectResult::Ok;
}

bool DriverApi::checkStatus() {
    if (!ensureConnected()) {
        return false;
    }
    const HttpOutcome outcome =
        sendRequest(host_, port_, HttpMethod::Get, kStatusPath, kStatusTimeouts);
    recordOutcome(outcome, "checkStatus", outcome.ok() ? kOkOutcome : kFailedOutcome);
    if (outcome.ok()) {
        return true;
    }
    lastError_ = "Status check failed";
    // Any failure drops the connection here, a status other than 200 included, whereas readRecord
    // drops it only when no response came. The next operation that connects first will scan the
    // ports again.
    connected_ = false;
    return false;
}

TriggerResult DriverApi::debugTrigger() {
    if (!connected_ && connect() == ConnectResult::NotListening) {
        return TriggerResult::ConnectionRefused;
    }
    const HttpOutcome outcome =
        sendRequest(host_, port_, HttpMethod::Post, kTriggerPath, kTriggerTimeouts);
    // A reply is judged by its status alone, so a 404 gives HttpError. Without a reply, only a
    // failed connection counts as ConnectionRefused; other transport errors, such as a read that
    // ran out of time, share HttpError. The outcome of this request changes neither lastError_ nor
    // connected_.
    const TriggerResult result =
        outcome.responded ? (outcome.status == 200 ? TriggerResult::Ok : TriggerResult::HttpError)
        : outcome.error == TransportError::Connection ? TriggerResult::ConnectionRefused
                                                      : TriggerResult::HttpError;
    recordOutcome(outcome, "debugTrigger", triggerResultName(result));
    return result;
}
// ---- Status queries, settings and training ----

namespace {

using nlohmann::json;

// Holds no HTTP method: the code that sends the route chooses it, which is GET in fetchRecord and
// isDetectionActive but POST in clearError.
struct Route {
    const char* path;
    RequestTimeouts timeouts;
    const char* operation;  // the client's operation, as recorded
};

// Statuses other than 200 that a route answers with their own outcome; the rest are "other".
enum RejectionFlag : unsigned { k400 = 1u, k409 = 2u, k503 = 4u };

// Everything that sets one PUT or POST action apart from another, so that runAction and
// actionReply need no code per route.
struct ActionRoute {
    HttpMethod method;
    const char* path;
    RequestTimeouts timeouts;
    unsigned rejections;     // RejectionFlag bits
    // Changes the text in lastError_ only; the status is ConnectionRefused either way.
    bool tellsRefusedApart;  // a refused connection has its own text
    const char* operation;   // the client's operation, as recorded
};

// Outcome of an action; `error` holds the "field" of a 400 or the "error" of a 409/503 reply.
struct ActionReply {
    // The default stands for any status without an entry of its own, so actionReply does not
    // assign it for, say, a 500.
    ActionStatus status = ActionStatus::HttpError;
    std::optional<std::string> error;
    std::optional<std::string> reason;
};

constexpr Route kHealthRoute{"/health", {250ms, 250ms}, "getHealth"};
// Shares its path with kHealthRoute but waits up to 2 s instead of 250 ms for each step, which is
// why clientRouteTimeouts() has to merge entries.
constexpr Route kDetectionRoute{"/health", {2s, 2s}, "isDetectionActive"};
constexpr Route kStateRoute{"/state", {250ms, 250ms}, "getState"};
constexpr Route kSettingsRoute{"/settings", {500ms, 500ms}, "getSettings"};
constexpr Route kDevicesRoute{"/devices", {500ms, 500ms}, "getDevices"};
constexpr Route kLevelRoute{"/telemetry/level", {250ms, 250ms}, "getLevel"};
constexpr Route kProgressRoute{"/training/progress", {250ms, 250ms}, "getTrainingProgress"};
constexpr Route kClearErrorRoute{"/state/clear-error", {250ms, 250ms}, "clearError"};

// Counted from the start of the previous check, not from the arrival of its reply.
constexpr auto kDetectionCacheLifetime = 1000ms;

// Stands in for the JSON library's description when a reply is too long to be read.
const std::string kBodyTooLargeText =
    "reply body longer than " + std::to_string(kMaxReplyBody) + " bytes, not read";

// ---- PUT and POST actions: one outcome table for /settings and the four training routes ----

struct Rejection {
    int status;
    RejectionFlag flag;
    ActionStatus result;
    const char* errorKey;  // the reply key that names what was rejected
    const char* text;
};

// The 503 entry yields the same HttpError as an unlisted status, but being listed gives it its own
// text and has the error and reason read from its body.
constexpr Rejection kRejections[] = {
    {400, k400, ActionStatus::ValidationRejected, "field", "400 validation rejected"},
    {409, k409, ActionStatus::Conflict, "error", "409 conflict"},
    {503, k503, ActionStatus::HttpError, "error", "503 service unavailable"},
};

constexpr ActionRoute kPutSettings{HttpMethod::Put, "/settings", {500ms, 500ms}, k400, true,
                                   "putSettings"};
// The only action that accepts all three rejections: 1 | 2 | 4 = 7.
constexpr ActionRoute kStartTraining{
    HttpMethod::Post, "/training/start", {500ms, 500ms}, k400 | k409 | k503, false,
    "startTraining"};
// Reading the reply may take twice as long here as for the other actions, while the connect limit
// is the same.
constexpr ActionRoute kFinalizeTraining{
    HttpMethod::Post, "/training/finalize", {500ms, 1s}, k400 | k409, false, "finalizeTraining"};
// With no rejection bits, a 409 to this action is reported as plain "HTTP 409" with HttpError, and
// its body is not read.
constexpr ActionRoute kCancelTraining{
    HttpMethod::Post, "/training/cancel", {500ms, 500ms}, 0, false, "cancelTraining"};
constexpr ActionRoute kRecomputeTraining{
    HttpMethod::Post,   "/training/recompute", {500ms, 500ms}, k400 | k409, false,
    "recomputeTraining"};

// Builds texts such as "PUT /settings: not connected". Any method but Put is written as POST,
// which holds for the action tables above; a route with another method would need a case here.
std::string actionText(const ActionRoute& route, const std::string& what) {
    return std::string(route.method == HttpMethod::Put ? "PUT " : "POST ") + route.path + ": " +
           what;
}

// The members are matched by position, so reply.error lands in `field`. Reordering
// SettingsUpdateResult could swap the two texts without a compile error, since both have the same
// type.
SettingsUpdateResult asSettingsResult(ActionReply reply) {
    return {reply.status, std::move(reply.error), std::move(reply.reason)};
}

TrainingActionResult asTrainingResult(ActionReply reply) {
    return {reply.status, std::move(reply.error), std::move(reply.reason)};
}

}  // namespace

// A nested class, so it reaches the client's members without showing these steps in its header.
struct DriverApi::Requests {
    // Connects if need be, sends GET route.path and reads a 200 reply's body with `read`. No
    // response clears the connection; every failure leaves the route's text in lastError_.
    template <typename Record>
    static std::optional<Record> fetchRecord(DriverApi& api, const Route& route,
                                             ReplyReading<Record> (*read)(const std::string&));
    // fetchRecord's reading of the reply.
    template <typename Record>
    static std::optional<Record> readRecord(DriverApi& api, const Route& route,
                                            const HttpOutcome& outcome,
                                            ReplyReading<Record> (*read)(const std::string&));
    // The result of an action whose connect-first step failed, with its text in lastError_.
    static ActionReply notConnected(DriverApi& api, const ActionRoute& route);
    // Connects if need be and sends the action; every failure leaves its text in lastError_.
    static ActionReply runAction(DriverApi& api, const ActionRoute& route,
                                 const std::string& body = std::string());
    // runAction's reading of the reply.
    static ActionReply actionReply(DriverApi& api, const ActionRoute& route,
                                   const HttpOutcome& outcome);
};

// Returns an empty optional on any failure. If the scan itself fails, nothing is recorded and
// lastError_ keeps the text from connect() instead of one naming the route.
template <typename Record>
std::optional<Record> DriverApi::Requests::fetchRecord(
    DriverApi& api, const Route& route, ReplyReading<Record> (*read)(const std::string&)) {
    if (!api.ensureConnected()) {
        return std::nullopt;
    }
    const HttpOutcome outcome =
        sendRequest(api.host_, api.port_, HttpMethod::Get, route.path, route.timeouts);
    // The reply is read before it is recorded, because only the presence of a record tells Ok from
    // Unreadable on a 200 reply.
    std::optional<Record> record = readRecord(api, route, outcome, read);
    recordOutcome(outcome, route.operation,
                  record         ? kOkOutcome
                  : outcome.ok() ? kUnreadableOutcome
                                 : kFailedOutcome);
    return record;
}

template <typename Record>
std::optional<Record> DriverApi::Requests::readRecord(
    DriverApi& api, const Route& route, const HttpOutcome& outcome,
    ReplyReading<Record> (*read)(const std::string&)) {
    if (!outcome.ok()) {
        api.lastError_ = std::string("GET ") + route.path + " failed";
        // A reply with another status proves that something still answers on the port, so the
        // connection is kept; only silence makes the next call scan again.
        if (!outcome.responded) {
            api.connected_ = false;
        }
        return std::nullopt;
    }
    // Tested before parsing, so that the message names the size limit rather than a JSON error.
    if (outcome.bodyTooLarge) {
        api.lastError_ = std::string("GET ") + route.path + " parse: " + kBodyTooLargeText;
        return std::nullopt;
    }
    ReplyReading<Record> reading = read(outcome.body);
    if (!reading.record) {
        api.lastError_ = std::string("GET ") + route.path + " parse: " + reading.failure;
    }
    // The explicit move is needed because a member of a local variable is not moved on return by
    // itself; a device list would be copied. After a failed reading this passes on the empty
    // optional.
    return std::move(reading.record);
}

// Replaces the scan's text from connect() with one that names the action.
ActionReply DriverApi::Requests::notConnected(DriverApi& api, const ActionRoute& route) {
    ActionReply reply;
    reply.status = ActionStatus::ConnectionRefused;
    api.lastError_ = actionText(route, "not connected");
    return reply;
}

// Actions without parameters leave `body` empty. The status always comes with the reply, so
// callers can tell a missing driver from a rejection without looking at lastError_.
ActionReply DriverApi::Requests::runAction(DriverApi& api, const ActionRoute& route,
                                           const std::string& body) {
    if (!api.ensureConnected()) {
        return notConnected(api, route);
    }
    const HttpOutcome outcome =
        sendRequest(api.host_, api.port_, route.method, route.path, route.timeouts, body);
    // Comes before recordOutcome, which needs the name of the status found here.
    ActionReply reply = actionReply(api, route, outcome);
    recordOutcome(outcome, route.operation, actionStatusName(reply.status));
    return reply;
}

// Works from the least to the most specific knowledge: no response, then 200, then the rejections
// this route accepts, then any other status. It leaves connected_ alone in every case, unlike
// readRecord, so the next action goes to the same port without a scan.
ActionReply DriverApi::Requests::actionReply(DriverApi& api, const ActionRoute& route,
                                             const HttpOutcome& outcome) {
    ActionReply reply;
    if (!outcome.responded) {
        const bool refused = outcome.error == TransportError::Connection;
        // The status tells a refused connection apart on every route, even where the text does
        // not: a refused startTraining() returns ConnectionRefused with "POST /training/start:
        // transport error".
        reply.status = refused ? ActionStatus::ConnectionRefused : ActionStatus::HttpError;
        api.lastError_ = actionText(
            route, refused && route.tellsRefusedApart ? "connection refused" : "transport error");
        return reply;
    }
    // Success leaves any older text in lastError_, so callers must look at the status first. The
    // reply body is not read.
    if (outcome.status == 200) {
        reply.status = ActionStatus::Ok;
        return reply;
    }
    for (const Rejection& rejection : kRejections) {
        // Both the status and the route's bit must match. A 409 to PUT /settings finds its row,
        // but 1 & 2 is 0, so the loop goes on and the text becomes "PUT /settings: HTTP 409".
        if (rejection.status == outcome.status && (route.rejections & rejection.flag) != 0) {
            reply.status = rejection.result;
            api.lastError_ = actionText(route, rejection.text);
            // A body that is not JSON only leaves both texts empty; the status and lastError_ set
            // above still hold.
            RejectionTexts texts = readRejectionReply(outcome.body, rejection.errorKey);
            reply.error = std::move(texts.error);
            reply.reason = std::move(texts.reason);
            return reply;
        }
    }
    api.lastError_ = actionText(route, "HTTP " + std::to_string(outcome.status));
    return reply;
}

std::optional<DriverHealth> DriverApi::getHealth() {
    return Requests::fetchRecord(*this, kHealthRoute, readHealthReply);
}

// Gives a plain yes or no, repeating the last answer for up to a second so that frequent polling
// does not send a request each time. Failures count as false and change neither lastError_ nor
// connected_.
bool DriverApi::isDetectionActive() {
    // Taken before the request, so the request's own duration uses up the cache lifetime: after
    // one that took 1.2 s, the next call asks again at once.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDetectionCheck_ < kDetectionCacheLifetime) {
        return detectionActiveCache_;
    }
    // Never connects: without a driver the answer is simply false.
    detectionActiveCache_ = false;
    // Testing port_ alone would not do: a failed request clears connected_ but leaves the old port
    // number in place.
    if (connected_ && port_ != 0) {
        const HttpOutcome outcome = sendRequest(host_, port_, HttpMethod::Get, kDetectionRoute.path,
                                                kDetectionRoute.timeouts);
        detectionActiveCache_ = outcome.ok() && readDetectionActiveReply(outcome.body);
        // A 200 reply that cannot be read is recorded as Inactive, since readDetectionActiveReply
        // returns false for it.
        recordOutcome(outcome, kDetectionRoute.operation,
                      detectionActiveCache_ ? "Active"
                      : outcome.ok()        ? "Inactive"
                                            : kFailedOutcome);
    }
    // Also set when no request was sent, so a false given while disconnected can be repeated for
    // up to a second after a connection is made.
    lastDetectionCheck_ = now;
    return detectionActiveCache_;
}

std::optional<DriverState> DriverApi::getState() {
    return Requests::fetchRecord(*this, kStateRoute, readStateReply);
}

std::optional<Config> DriverApi::getSettings() {
    return Requests::fetchRecord(*this, kSettingsRoute, readSettingsReply);
}

// An empty vector is a successful answer without devices; only an empty optional means failure.
std::optional<std::vector<AudioDevice>> DriverApi::getDevices() {
    return Requests::fetchRecord(*this, kDevicesRoute, readDevicesReply);
}

std::optional<AudioLevel> DriverApi::getLevel() {
    return Requests::fetchRecord(*this, kLevelRoute, readLevelReply);
}

std::optional<TrainingProgress> DriverApi::getTrainingProgress() {
    return Requests::fetchRecord(*this, kProgressRoute, readProgressReply);
}

// Serialises the whole record, not a set of changes, and reports failures through the returned
// status.
SettingsUpdateResult DriverApi::putSettings(const Config& config) {
    // Connect first, so that without a driver the answer is "not connected" whatever the
    // record holds.
    if (!ensureConnected()) {
        return asSettingsResult(Requests::notConnected(*this, kPutSettings));
    }
    std::string body;
    try {
        body = common::configToJson(config).dump();
    } catch (const json::type_error& e) {
        // A text field that is not valid UTF-8 cannot be written as JSON: nothing is sent, and
        // the failure is a value like every other one rather than an escaping exception.
        lastError_ = actionText(kPutSettings, std::string("invalid settings: ") + e.what());
        // The default result: HttpError with neither field nor reason. Only lastError_ tells this
        // case from a failed request.
        return {};
    }
    // runAction checks the connection again, which costs nothing as connected_ is already set.
    return asSettingsResult(Requests::runAction(*this, kPutSettings, body));
}

// Sends its own request because it reports a bare flag, not an ActionStatus. A failure keeps the
// connection, and a failed scan has its text replaced by the one below.
bool DriverApi::clearError() {
    if (!ensureConnected()) {
        lastError_ = "POST /state/clear-error: not connected";
        return false;
    }
    const HttpOutcome outcome = sendRequest(host_, port_, HttpMethod::Post, kClearErrorRoute.path,
                                            kClearErrorRoute.timeouts);
    recordOutcome(outcome, kClearErrorRoute.operation, outcome.ok() ? kOkOutcome : kFailedOutcome);
    if (outcome.ok()) {
        return true;
    }
    lastError_ = "POST /state/clear-error failed";
    return false;
}

TrainingActionResult DriverApi::startTraining() {
    return asTrainingResult(Requests::runAction(*this, kStartTraining));
}

TrainingActionResult DriverApi::finalizeTraining(bool confirm, std::optional<float> sensitivity,
                                                 std::optional<float> threshold) {
    // Parameters that are not given are left out rather than sent as null: (true, 0.5f, nullopt)
    // sends {"confirm":true,"sensitivity":0.5}.
    json body{{"confirm", confirm}};
    if (sensitivity) {
        // Widening keeps the exact float value, so 0.1f is written as 0.10000000149011612.
        body["sensitivity"] = static_cast<double>(*sensitivity);
    }
    if (threshold) {
        body["threshold"] = static_cast<double>(*threshold);
    }
    return asTrainingResult(Requests::runAction(*this, kFinalizeTraining, body.dump()));
}

TrainingActionResult DriverApi::cancelTraining() {
    return asTrainingResult(Requests::runAction(*this, kCancelTraining));
}

TrainingActionResult DriverApi::recomputeTraining(float sensitivity) {
    // A brace list of one string-and-value pair becomes a JSON object, not an array: 0.5f gives
    // {"sensitivity":0.5}.
    const json body{{"sensitivity", static_cast<double>(sensitivity)}};
    return asTrainingResult(Requests::runAction(*this, kRecomputeTraining, body.dump()));
}

namespace {

std::string routeName(HttpMethod method, const char* path) {
    switch (method) {
        case HttpMethod::Get:
            return std::string("GET ") + path;
        case HttpMethod::Post:
            return std::string("POST ") + path;
        case HttpMethod::Put:
            return std::string("PUT ") + path;
    }
    // Reached only by a method value without a case; the path then stands without a prefix.
    return path;
}

}  // namespace

namespace {

// One way the client sends a request: its route, its time-outs and the statuses it tells apart.
struct SentRequest {
    std::string route;
    RequestTimeouts timeouts;
    std::set<int> statuses;
};

// Lists the client's requests, one entry per way of sending, so a route can appear more than once:
// GET /health comes from both kHealthRoute and kDetectionRoute. The tables are named by hand, so a
// new route must be added here or the two functions below will not report it.
std::vector<SentRequest> sentRequests() {
    std::vector<SentRequest> sent = {
        {routeName(HttpMethod::Get, kProbePath), {kProbeConnectTimeout, kProbeReadTimeout}, {200}},
        {routeName(HttpMethod::Get, kStatusPath), kStatusTimeouts, {200}},
        {routeName(HttpMethod::Post, kTriggerPath), kTriggerTimeouts, {200}},
        {routeName(HttpMethod::Post, kClearErrorRoute.path), kClearErrorRoute.timeouts, {200}},
    };
    for (const Route* route : {&kHealthRoute, &kDetectionRoute, &kStateRoute, &kSettingsRoute,
                               &kDevicesRoute, &kLevelRoute, &kProgressRoute}) {
        sent.push_back({routeName(HttpMethod::Get, route->path), route->timeouts, {200}});
    }
    for (const ActionRoute* route : {&kPutSettings, &kStartTraining, &kFinalizeTraining,
                                     &kCancelTraining, &kRecomputeTraining}) {
        SentRequest request{routeName(route->method, route->path), route->timeouts, {200}};
        for (const Rejection& rejection : kRejections) {
            // Uses the same bit test as actionReply: kFinalizeTraining has 1 | 2 = 3, so its
            // statuses become 200, 400 and 409.
            if ((route->rejections & rejection.flag) != 0) {
                request.statuses.insert(rejection.status);
            }
        }
        sent.push_back(std::move(request));
    }
    return sent;
}

}  // namespace

// Merges entries with the same route by joining their statuses; the first entry for a route starts
// from an empty set.
std::map<std::string, std::set<int>> clientRoutes() {
    std::map<std::string, std::set<int>> routes;
    for (const SentRequest& request : sentRequests()) {
        routes[request.route].insert(request.statuses.begin(), request.statuses.end());
    }
    return routes;
}

std::map<std::string, RequestTimeouts> clientRouteTimeouts() {
    std::map<std::string, RequestTimeouts> routes;
    for (const SentRequest& request : sentRequests()) {
        // emplace leaves an existing entry as it is and returns it either way, so the lines below
        // raise the stored values or, for a new entry, change nothing.
        RequestTimeouts& longest = routes.emplace(request.route, request.timeouts).first->second;
        // Connect and read are raised separately, so the pair may combine two requests. For GET
        // /health, 250 ms and 2 s merge to at least 2 s on each side.
        longest.connect = std::max(longest.connect, request.timeouts.connect);
        longest.read = std::max(longest.read, request.timeouts.read);
    }
    return routes;
}

// Hands the caller a client that has not yet looked for the driver.
std::unique_ptr<IDriverApi> createDriverApi(const std::string& host, int portStart, int portEnd) {
    return std::make_unique<DriverApi>(host, portStart, portEnd);
}

}  // namespace vantrel::steamvr
