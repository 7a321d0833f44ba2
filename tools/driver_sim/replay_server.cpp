/*
 * Answers HTTP requests from a recording: start() installs handle() as the handler of every route,
 * and handle() asks the script for an answer and turns the chosen exchange into a reply.
 * lifecycle_ puts start() and stop() in sequence, while mutex_ guards the script's position, the
 * port and the last error, which server threads and callers share. Where both are held, lifecycle_
 * is taken first. A recorded wait happens after mutex_ is released, so a slow answer does not hold
 * up other requests.
 */
#include "tools/driver_sim/replay_server.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/logger.h"

namespace vantrel::sim {
namespace {

using nlohmann::ordered_json;
using steamvr::RecordedExchange;

constexpr int kUnmatchedStatus = 500;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// Of the recorded response headers, only Content-Type goes into the reply head.
HttpReply recordedReply(const RecordedExchange& exchange) {
    ReplyHead head;
    head.reason = exchange.statusText;
    head.contentType = steamvr::headerValue(exchange.responseHeaders, "Content-Type");
    return HttpReply{exchange.status, exchange.responseBody, std::move(head)};
}

// The recorded wait before an answer, within 0..kMaxReplayWait.
std::chrono::milliseconds recordedWait(const RecordedExchange& exchange) {
    // NaN would pass through std::clamp, since its comparisons are false, and converting it to an
    // integer is undefined. An infinite wait also becomes 0 here, not the cap.
    const double ms = std::isfinite(exchange.waitMs) ? exchange.waitMs : 0.0;
    const double bounded = std::clamp(ms, 0.0, static_cast<double>(kMaxReplayWait.count()));
    // Rounding up keeps a short wait from vanishing: 0.2 ms becomes 1 ms, and 12.0 stays 12.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(bounded)));
}

ordered_json requestJson(const std::string& method, const std::string& path,
                         const std::string& body) {
    return ordered_json{{"method", method}, {"path", path}, {"body", body}};
}

}  // namespace

ReplayServer::ReplayServer(ReplayScript script, ReplaySetup setup)
    : setup_(std::move(setup)), script_(std::move(script)) {}

// The handler holds a plain pointer to this object, so serving has to end before the members go.
ReplayServer::~ReplayServer() {
    stop();
}

bool ReplayServer::start() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    // server_ is guarded by lifecycle_; mutex_ is needed here only for the error text and port.
    if (server_) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = "already serving on port " + std::to_string(port_);
        return false;
    }
    LoopbackServerSetup setup;
    setup.everyRoute = true;  // a request the recording lacks gets its 500 from handle()
    setup.handler = [this](const HttpRequest& request, IHttpConnection& connection) {
        return handle(request, connection);
    };
    setup.onLog = setup_.requestLog;
    setup.maxBodyBytes = kMaxBodyBytes;
    // A fixed port becomes a range of one, so 9000 tries 9000..9000 and nothing else; 0 leaves the
    // choice to portStart..portEnd.
    const int first = setup_.port != 0 ? setup_.port : setup_.portStart;
    const int last = setup_.port != 0 ? setup_.port : setup_.portEnd;
    auto server = std::make_unique<LoopbackServer>(std::move(setup));
    // mutex_ is not held during this call, because a request arriving as soon as the port is bound
    // needs it in handle().
    const bool started = server->start(first, last);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started) {
        lastError_ = server->lastError();
        return false;
    }
    port_ = server->port();
    server_ = std::move(server);
    return true;
}

// mutex_ stays free here, as a handler still running may need it to finish. The script is kept, so
// leftovers() can be read after stopping and a later start() goes on from the same stretch.
void ReplayServer::stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (server_) {
        server_->stop();
        server_.reset();
    }
}

int ReplayServer::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

std::string ReplayServer::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

ReplayLeftovers ReplayServer::leftovers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.leftovers();
}

const RecordedExchange& ReplayServer::exchange(std::size_t entry) const {
    return script_.exchange(entry);  // the recording itself never changes
}

HttpReply ReplayServer::handle(const HttpRequest& request, IHttpConnection& connection) {
    HttpReply reply;
    std::chrono::milliseconds wait{0};
    {
        // Matching also advances the script, so both happen under one lock: two identical GETs
        // arriving together take successive recorded answers. The reply and the wait are copied
        // out before the lock ends.
        std::lock_guard<std::mutex> lock(mutex_);
        const ReplayAnswer answer =
            script_.answer(ReplayRequest{request.method, request.path, request.body});
        // An unmatched request is answered without any wait, even with recorded timing.
        if (answer.match == ReplayMatch::Unmatched) {
            return unmatchedReply(request, answer);
        }
        const RecordedExchange& exchange = script_.exchange(answer.entry);
        reply = recordedReply(exchange);
        if (setup_.timing == ReplayTiming::Recorded) {
            wait = recordedWait(exchange);
        }
    }
    if (wait.count() > 0 && !connection.waitFor(wait)) {
        connection.dropReply();  // stopping: the reply could not be written anyway
    }
    return reply;
}

// The 500 of a request the recording has no answer to: it names the request and the closest
// recorded one, and says so on the log. Called with mutex_ held.
HttpReply ReplayServer::unmatchedReply(const HttpRequest& request,
                                       const ReplayAnswer& answer) const {
    std::string reason =
        "no recorded answer to " + replayRequestText(request.method, request.path, request.body);
    if (answer.recordedLater) {
        reason += " yet: it is recorded only after a state change the replay has not reached";
    }
    ordered_json body = {{"error", "not_recorded"},
                         {"reason", reason},
                         {"request", requestJson(request.method, request.path, request.body)},
                         {"closest", nullptr}};
    std::string closest = "none";
    // Entry 0 means no recorded request comes close, which leaves "closest" null in the body and
    // "none" on the log.
    if (answer.entry != 0) {
        const RecordedExchange& near = script_.exchange(answer.entry);
        ordered_json named = {{"entry", answer.entry}};
        // The JSON carries the bodies in full, while the reason and the log line use the shortened
        // request text.
        named.update(requestJson(near.method, near.path, near.requestBody));
        named["status"] = near.status;
        body["closest"] = std::move(named);
        closest = "entry " + std::to_string(answer.entry) + ", " +
                  replayRequestText(near.method, near.path, near.requestBody);
    }
    common::logWarn("replay: ", reason, "; closest recorded: ", closest);
    return HttpReply{kUnmatchedStatus, common::jsonText(body), {}};
}

}  // namespace vantrel::sim
