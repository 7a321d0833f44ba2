/*
 * Carries out vantrelctl's commands: asks the driver client in the CommandContext for a record or
 * an action, writes the outcome to the output stream, and returns an exit code. Complaints go to
 * the error stream, so with --json the output stream stays parseable. Simple reads end in showRead
 * and actions in showAction; both hand failures to fail, which takes its text from the client.
 * Repeating commands announce themselves with beginLoop and then wait in pauseLoop, whose false
 * ends them early but still lets them finish their output. No state outlives a command here; what
 * is shared lives in the context and its client.
 */
#include "tools/vantrelctl/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "common/config.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "tools/vantrelctl/console_display.h"
#include "tools/vantrelctl/record_json.h"

namespace vantrel::ctl {
namespace {

using namespace steamvr;
using Clock = std::chrono::steady_clock;

// One JSON object per line. Invalid UTF-8 from the driver is replaced rather than thrown.
using common::jsonText;

// Reports a failed operation: the client's error text, or `fallback` when the operation leaves
// none (the trigger and the detection flag report by their result alone).
int fail(const CommandContext& ctx, const std::string& fallback) {
    // Read at the moment of this call, so call fail before making another driver request whose
    // outcome could replace the text.
    const std::string text = ctx.api.getLastError();
    ctx.io.err << "vantrelctl: " << (text.empty() ? fallback : text) << "\n";
    return kExitFailed;
}

// Exit code 2 promises that nothing was sent, so use this only before a command's first request to
// the driver.
int usageError(const CommandContext& ctx, const std::string& message) {
    ctx.io.err << "vantrelctl: " << message << "\n";
    return kExitUsage;
}

void showRecord(const CommandContext& ctx, const Json& record) {
    if (ctx.json) {
        ctx.io.out << jsonText(record) << "\n";
    } else {
        writeFields(ctx.io.out, record);
    }
}

// A read: the record, or the failure.
template <typename T>
int showRead(const CommandContext& ctx, const std::optional<T>& value, const char* operation) {
    // A failed read writes nothing to the output stream, even with --json; only the error stream
    // and the exit code tell of it. showAction differs: it prints its JSON object for failures
    // too.
    if (!value) {
        return fail(ctx, std::string(operation) + " failed");
    }
    showRecord(ctx, toJson(*value));
    return kExitOk;
}

// An action: {"status": ..., texts} as JSON; as text `okText`, or the status with its texts.
int showAction(const CommandContext& ctx, const Json& result, const std::string& okText) {
    // `result` must hold a string under "status": the const operator[] does not add a missing key,
    // and the text branch below reads the value as a string.
    const bool ok = result["status"] == "Ok";
    if (ctx.json) {
        ctx.io.out << jsonText(result) << "\n";
    } else if (ok) {
        ctx.io.out << okText << "\n";
    } else {
        std::string details;
        // Joins the string members other than the status. A result with status HttpError and
        // members a = "x" and b = "y" prints as "HttpError (a: x, b: y)"; with no such members the
        // brackets are left out. Members that are not strings are skipped, since
        // get<std::string>() would throw on them.
        for (const auto& [name, value] : result.items()) {
            if (name != "status" && value.is_string()) {
                details += (details.empty() ? "" : ", ") + name + ": " + value.get<std::string>();
            }
        }
        ctx.io.out << result["status"].get<std::string>()
                   << (details.empty() ? "" : " (" + details + ")") << "\n";
    }
    return ok ? kExitOk : fail(ctx, "the driver refused the request");
}

// The callback is optional; calling an empty std::function would throw std::bad_function_call.
void beginLoop(const CommandContext& ctx) {
    if (ctx.io.loop.begin) {
        ctx.io.loop.begin();
    }
}

// False when the user asked to stop.
bool pauseLoop(const CommandContext& ctx, std::chrono::milliseconds duration) {
    // Without a pause callback this returns true at once, so a loop runs on with no wait between
    // its steps.
    return !ctx.io.loop.pause || ctx.io.loop.pause(duration);
}

// Shows `read()` every `period` until `goOn` says the watch is over, the user stops it, or a
// read fails. Text on a terminal rewrites one line; otherwise each update is a line.
template <typename Read, typename Line, typename GoOn>
int watch(const CommandContext& ctx, std::chrono::milliseconds period, const char* operation,
          Read read, Line line, GoOn goOn) {
    // With --json the line is not rewritten in place even on a terminal, so that each update stays
    // a separate JSON line.
    LiveLine live(ctx.io.out, ctx.io.outIsTerminal && !ctx.json);
    beginLoop(ctx);
    for (;;) {
        // Taken before the read, so that the time the driver needs to answer counts towards the
        // period.
        const Clock::time_point started = Clock::now();
        const auto value = read();
        if (!value) {
            // Finishes the live line before fail writes, so the error message does not land on the
            // line being rewritten.
            live.finish();
            return fail(ctx, std::string(operation) + " failed");
        }
        live.show(ctx.json ? jsonText(toJson(*value)) : line(*value));
        // Asked only after the value is shown, so the value that ends the watch is displayed as
        // well. A `goOn` that returns false at once makes this a single reading.
        if (!goOn(*value)) {
            break;
        }
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        // Waits only for what is left of the period: with 200 ms and a read of 30 ms, 170 ms;
        // after a read of 250 ms the difference is -50 and is raised to 0. The pause is called
        // even then, so a slow driver cannot keep a stop request from being noticed. A stop leaves
        // by the normal path and returns kExitOk.
        if (!pauseLoop(ctx, std::max(period - spent, std::chrono::milliseconds(0)))) {
            break;
        }
    }
    live.finish();
    return kExitOk;
}

int putAndShow(const CommandContext& ctx, const Config& config) {
    return showAction(ctx, toJson(ctx.api.putSettings(config)), "Settings updated");
}

// clearError gives only a bool, so the kind of failure is derived from the connection: false while
// still connected becomes HttpError, false without a connection ConnectionRefused. When `cleared`
// is true, `connected` does not matter.
Json clearErrorJson(bool cleared, bool connected) {
    const ActionStatus status = cleared     ? ActionStatus::Ok
                                : connected ? ActionStatus::HttpError
                                            : ActionStatus::ConnectionRefused;
    return Json{{"status", actionStatusName(status)}};
}

// One decimal place: 12.34 gives "12.3 ms". snprintf cuts off text too long for the buffer instead
// of writing past it.
std::string millisText(double ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f ms", ms);
    return text;
}

// Reads the whole of `source` ("-" for the input stream); false with `error` set on failure.
bool readSource(const CommandContext& ctx, const std::string& source, std::string& text,
                std::string& error) {
    // Stream-buffer iterators copy each character, whitespace included, which formatted reading
    // would skip. This branch returns true even for empty input and leaves it to the caller to
    // judge the text. A file really named "-" can be given as "./-".
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(ctx.io.in), std::istreambuf_iterator<char>());
        return true;
    }
    // The name is UTF-8 on every system (on Windows too, where the narrow file API is not).
    return common::readWholeFile(common::utf8Path(source), source, text, error);
}

// Takes a copy because sorting reorders it; the caller's list keeps the order of the triggers.
// {30, 10, 20} gives 20, and {10, 20, 30, 40} gives (20 + 30) / 2 = 25. No values give no median
// rather than 0.
std::optional<double> medianOf(std::vector<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What SteamVR saw of one trigger, for its line: the press, that none came in time, or that the
// user stopped the wait (no outcome).
std::string pressText(const std::optional<PressOutcome>& press, std::chrono::milliseconds window) {
    if (!press) {
        return "stopped before SteamVR saw a press";
    }
    return steamvr::pressOutcomeText(*press, window);
}

// Null covers both a wait that ended without a press and one the user stopped; only the text
// output tells these apart.
Json pressJson(const std::optional<PressOutcome>& press) {
    if (!press || press->kind != PressOutcomeKind::Seen) {
        return Json();
    }
    return Json{{"device", press->deviceIndex},
                {"button", press->buttonId},
                {"latencyMs", press->latencyMs}};
}

// The outcomes of a trigger series. A refused connection sent nothing; every other outcome
// reached the wire.
struct TriggerSeries {
    bool observing = false;     // --observe: each trigger that went out awaits its press
    std::string status = "Ok";  // the first failure's outcome, if any
    int attempted = 0;
    int refused = 0;
    int failed = 0;  // sent but not answered 200
    std::vector<double> okRoundTrips;
    std::vector<double> pressLatencies;  // of the presses seen
    Json outcomes = Json::array();

    // Each attempt lands in exactly one of ok, refused and failed, so attempted = ok + refused +
    // failed and this equals ok + failed.
    int sent() const { return attempted - refused; }
    int ok() const { return static_cast<int>(okRoundTrips.size()); }
    int pressesSeen() const { return static_cast<int>(pressLatencies.size()); }

    // `press` is what SteamVR saw of a trigger that went out, when observing.
    void add(TriggerResult result, double ms, const std::optional<PressOutcome>& press) {
        // Must come first: the test for the first failure below counts this attempt.
        ++attempted;
        if (result == TriggerResult::Ok) {
            okRoundTrips.push_back(ms);
        } else {
            // attempted - ok() is the number of failures including this one, so only the first
            // sets the status. For Ok, HttpError, ConnectionRefused it is 2 - 1 = 1 at the second
            // trigger, which sets HttpError, and 3 - 1 = 2 at the third, which leaves it.
            if (attempted - ok() == 1) {
                status = triggerResultName(result);
            }
            ++(result == TriggerResult::ConnectionRefused ? refused : failed);
        }
        // Rounds to a thousandth of a millisecond: 12.34567 becomes 12346 / 1000 = 12.346. The
        // list behind the median keeps the unrounded time.
        Json outcome{{"status", triggerResultName(result)},
                     {"roundTripMs", std::round(ms * 1000.0) / 1000.0}};
        // When observing, the "press" key is present for failed triggers too, as null, so the
        // outcomes of a series have the same shape.
        if (observing) {
            if (press && press->kind == PressOutcomeKind::Seen) {
                pressLatencies.push_back(static_cast<double>(press->latencyMs));
            }
            outcome["press"] = pressJson(press);
        }
        outcomes.push_back(outcome);
    }
};

// Also used when the connection failed and no trigger was attempted: the counts are then 0 and the
// medians null, or "n/a" as text. With --json this is the only output of the series, which is why
// the single outcomes go in here.
void showTriggerSummary(const CommandContext& ctx, const TriggerSeries& series) {
    const std::optional<double> median = medianOf(series.okRoundTrips);
    const std::optional<double> latency = medianOf(series.pressLatencies);
    if (ctx.json) {
        Json summary{
            {"status", series.status},   {"sent", series.sent()},
            {"ok", series.ok()},         {"failed", series.failed},
            {"refused", series.refused}, {"medianRoundTripMs", median ? Json(*median) : Json()}};
        if (series.observing) {
            summary["pressesSeen"] = series.pressesSeen();
            summary["medianLatencyMs"] = latency ? Json(*latency) : Json();
        }
        summary["triggers"] = series.outcomes;
        ctx.io.out << jsonText(summary) << "\n";
        return;
    }
    ctx.io.out << series.sent() << " sent, " << series.ok() << " ok, " << series.failed
               << " failed";
    if (series.refused > 0) {
        ctx.io.out << ", " << series.refused << " refused (not sent)";
    }
    ctx.io.out << "; median round trip "
               << (median ? millisText(*median) : std::string("n/a (none ok)")) << "\n";
    if (series.observing) {
        ctx.io.out << series.pressesSeen() << " presses seen; median latency "
                   << (latency ? millisText(*latency) : std::string("n/a (none seen)")) << "\n";
    }
}

// For --observe: attaches to SteamVR before anything is sent. An exit code when that fails.
std::optional<int> startObserving(const CommandContext& ctx, PressObserver& observer) {
    // Checked before connecting, so a build without OpenVR is reported as a usage error (2) and a
    // SteamVR that cannot be reached as a failure (1). An empty result means success.
    if (!observer.builtIn()) {
        return usageError(ctx, kObserveNotBuiltIn);
    }
    std::string reason;
    if (!observer.connect(reason)) {
        ctx.io.err << "vantrelctl: SteamVR: " << reason << "\n";
        return kExitFailed;
    }
    return std::nullopt;
}

}  // namespace

// The callbacks hold references to both flags, so the flags must outlive the returned control and
// its copies.
LoopControl interruptibleLoop(std::atomic<bool>& armed, const std::atomic<bool>& stop) {
    LoopControl control;
    control.begin = [&armed] { armed = true; };
    control.pause = [&stop](std::chrono::milliseconds duration) {
        constexpr std::chrono::milliseconds kSlice{20};
        const Clock::time_point end = Clock::now() + duration;
        // The stop flag is tested before the deadline, so a stop that is already set wins even for
        // a pause of 0 ms. Sleeping at most 20 ms at a time bounds the delay: a stop during a 500
        // ms pause is noticed after about one slice rather than at its end.
        while (!stop.load()) {
            const Clock::time_point now = Clock::now();
            if (now >= end) {
                return true;
            }
            // The last slice is shortened to the time left. The explicit type is needed because
            // the two arguments are different duration types.
            std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kSlice));
        }
        return false;
    };
    return control;
}

int runConnect(const CommandContext& ctx) {
    const ConnectResult result = ctx.api.connect();
    const bool ok = result == ConnectResult::Ok;
    // With --json the status is printed on failure too, with a null port; as text, a failure shows
    // only on the error stream.
    if (ctx.json) {
        ctx.io.out << jsonText(Json{{"status", connectResultName(result)},
                                    {"port", ok ? Json(ctx.api.getPort()) : Json()}})
                   << "\n";
    } else if (ok) {
        ctx.io.out << "Connected to the driver on port " << ctx.api.getPort() << "\n";
    }
    return ok ? kExitOk : fail(ctx, "connect failed");
}

int runStatus(const CommandContext& ctx) {
    if (!ctx.api.checkStatus()) {
        return fail(ctx, "status check failed");
    }
    if (ctx.json) {
        ctx.io.out << jsonText(Json{{"ok", true}, {"port", ctx.api.getPort()}}) << "\n";
    } else {
        ctx.io.out << "Driver status OK (port " << ctx.api.getPort() << ")\n";
    }
    return kExitOk;
}

int runHealth(const CommandContext& ctx) {
    return showRead(ctx, ctx.api.getHealth(), "health");
}

int runDetection(const CommandContext& ctx) {
    // The client's flag query reads a failure as "not active"; the health read tells them apart.
    const auto health = ctx.api.getHealth();
    if (!health) {
        return fail(ctx, "detection failed");
    }
    showRecord(ctx, Json{{"detectionActive", health->detectionActive}});
    return kExitOk;
}

int runState(const CommandContext& ctx) {
    return showRead(ctx, ctx.api.getState(), "state");
}

int runDevices(const CommandContext& ctx) {
    const auto devices = ctx.api.getDevices();
    // Leaves both the failure and the JSON form to showRead. Past this point `devices` holds a
    // value and the output is text, so it may be dereferenced.
    if (!devices || ctx.json) {
        return showRead(ctx, devices, "devices");
    }
    if (devices->empty()) {
        ctx.io.out << "No audio devices\n";
    }
    for (const AudioDevice& device : *devices) {
        ctx.io.out << (device.isDefault ? "* " : "  ") << device.id << "  " << device.name << "\n";
    }
    return kExitOk;
}

int runLevel(const CommandContext& ctx, bool watchLevel) {
    // Without the watch flag `goOn` is false after the first value, so one reading takes the same
    // path as the watch. The parameter is not called `watch` because that would hide the function
    // template called here.
    return watch(
        ctx, kLevelWatchPeriod, "level", [&] { return ctx.api.getLevel(); }, levelLine,
        [&](const AudioLevel&) { return watchLevel; });
}

int runSettingsGet(const CommandContext& ctx) {
    const auto config = ctx.api.getSettings();
    if (!config) {
        return fail(ctx, "settings failed");
    }
    const nlohmann::json document = shortestFloats(common::configToJson(*config));
    // Both forms are JSON: an indent of -1 puts the document on one line, 2 spreads it out for
    // people. Non-ASCII text is written as it is, and invalid UTF-8 is replaced, where the default
    // handler would make dump throw.
    ctx.io.out << document.dump(ctx.json ? -1 : 2, ' ', false,
                                nlohmann::json::error_handler_t::replace)
               << "\n";
    return kExitOk;
}

int runSettingsPut(const CommandContext& ctx, const std::string& source) {
    std::string text;
    std::string error;
    // The source is read and parsed before the client is used, so bad input ends with the usage
    // code and leaves the driver's settings alone.
    if (!readSource(ctx, source, text, error)) {
        return usageError(ctx, error);
    }
    const ConfigDocument document = readConfigDocument(text);
    if (!document.config) {
        return usageError(ctx, (source == "-" ? std::string("standard input") : source) +
                                   ": not a configuration document: " + document.error);
    }
    // Unknown keys only warn: the put still goes ahead and the exit code depends on the driver's
    // answer alone.
    for (const std::string& key : document.ignoredKeys) {
        ctx.io.err << "vantrelctl: warning: ignoring '" << key
                   << "', which is not a setting; the field keeps its default\n";
    }
    return putAndShow(ctx, *document.config);
}

int runSettingsSet(const CommandContext& ctx, const std::vector<SettingAssignment>& assignments) {
    // putSettings takes a whole Config, so the assignments are applied to the driver's current
    // settings and the result is sent. If the read fails, nothing is sent.
    const auto config = ctx.api.getSettings();
    if (!config) {
        return fail(ctx, "settings failed");
    }
    return putAndShow(ctx, applyAssignments(*config, assignments));
}

int runClearError(const CommandContext& ctx) {
    // Stored first because the order in which function arguments are evaluated is not fixed, and
    // the connection must be looked at after the attempt to clear.
    const bool cleared = ctx.api.clearError();
    return showAction(ctx, clearErrorJson(cleared, ctx.api.isConnected()), "Error cleared");
}

int runTrainingStart(const CommandContext& ctx) {
    return showAction(ctx, toJson(ctx.api.startTraining()), "Training started");
}

int runTrainingProgress(const CommandContext& ctx, bool watchRun) {
    // A single read shows the full record; the watch shows the short progress line when the output
    // is text.
    if (!watchRun) {
        return showRead(ctx, ctx.api.getTrainingProgress(), "training progress");
    }
    // Ends with the first progress whose state is not kCollectingState, after showing it. A run
    // that is not collecting to begin with therefore gives one update and exit code 0.
    return watch(
        ctx, kProgressWatchPeriod, "training progress",
        [&] { return ctx.api.getTrainingProgress(); }, progressLine,
        [](const TrainingProgress& progress) { return progress.state == kCollectingState; });
}

int runTrainingRecompute(const CommandContext& ctx, float sensitivity) {
    return showAction(ctx, toJson(ctx.api.recomputeTraining(sensitivity)), "Preview recomputed");
}

int runTrainingFinalize(const CommandContext& ctx, const FinalizeOptions& options) {
    const TrainingActionResult result =
        ctx.api.finalizeTraining(options.confirm, options.sensitivity, options.threshold);
    // Both outcomes come from the same request; `confirm` decides between keeping and discarding.
    // Options not given are passed on as empty optionals.
    return showAction(ctx, toJson(result),
                      options.confirm ? "Training finalized" : "Training discarded");
}

int runTrainingCancel(const CommandContext& ctx) {
    return showAction(ctx, toJson(ctx.api.cancelTraining()), "Training cancelled");
}

int runTrigger(const CommandContext& ctx, const TriggerOptions& options) {
    // Stays null without --observe, and the loop below uses that as its test for whether to watch.
    std::unique_ptr<PressObserver> observer;
    if (options.observe) {
        observer = std::make_unique<PressObserver>(ctx.io.vr, options.observeWindow);
        if (const std::optional<int> code = startObserving(ctx, *observer)) {
            return *code;
        }
    }
    // Connect before the series so that no round trip includes the port scan; a failed scan is
    // the outcome, sending nothing.
    const ConnectResult connected = ctx.api.connect();
    TriggerSeries series;
    series.observing = options.observe;
    // No attempt is added, so the status is set by hand from the connect result: NotListening
    // counts as a refused connection, other failures as HttpError. The summary then reports 0
    // sent.
    if (connected != ConnectResult::Ok) {
        series.status = connected == ConnectResult::NotListening
                            ? triggerResultName(TriggerResult::ConnectionRefused)
                            : triggerResultName(TriggerResult::HttpError);
        showTriggerSummary(ctx, series);
        return fail(ctx, "connect failed");
    }
    beginLoop(ctx);
    const auto pause = [&ctx](std::chrono::milliseconds duration) {
        return pauseLoop(ctx, duration);
    };
    bool stopped = false;
    for (int i = 1; i <= options.count && !stopped; ++i) {
        // Read before the request goes out, so the start time given to await does not fall after a
        // press that arrives while the answer is still on its way. Without an observer the 0 is
        // not used.
        const std::int64_t sentMs = observer ? observer->nowMs() : 0;
        const Clock::time_point started = Clock::now();
        const TriggerResult result = ctx.api.debugTrigger();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::optional<PressOutcome> press;
        // Only a trigger answered Ok is waited for; after a failure the full window would pass for
        // a press that is not expected.
        const bool watched = observer && result == TriggerResult::Ok;
        if (watched) {
            press = observer->await(sentMs, pause);
            // No outcome means that the user stopped the wait. The trigger is still recorded and
            // shown before the loop condition ends the series.
            stopped = !press;
        }
        series.add(result, ms, press);
        if (!ctx.json) {
            // Flushed so that progress appears as it happens, even when the output is a pipe.
            ctx.io.out << "trigger " << i << "/" << options.count << ": "
                       << triggerResultName(result) << " (" << millisText(ms) << ")"
                       << (watched ? "; " + pressText(press, options.observeWindow) : "") << "\n"
                       << std::flush;
        }
        // Pauses between triggers but not after the last: 3 triggers have 2 pauses. After a
        // stopped wait the pause is skipped. A stop here leaves the totals counting only the
        // triggers attempted so far, not options.count.
        if (!stopped && i < options.count && !pauseLoop(ctx, options.interval)) {
            break;
        }
    }
    showTriggerSummary(ctx, series);
    // Compared with the attempts rather than the requested count, so a series cut short during a
    // pause can still succeed.
    if (series.ok() != series.attempted) {
        return fail(ctx, std::to_string(series.attempted - series.ok()) + " of " +
                             std::to_string(series.attempted) + " triggers failed");
    }
    // Reached only when the triggers attempted were all Ok. A wait the user stopped counts as a
    // trigger without a press: stopping during the second wait after one press seen gives "1 of 2"
    // and exit code 1.
    if (series.observing && series.pressesSeen() != series.ok()) {
        ctx.io.err << "vantrelctl: " << series.ok() - series.pressesSeen() << " of " << series.ok()
                   << " triggers saw no press\n";
        return kExitFailed;
    }
    return kExitOk;
}

int runCheck(const CommandContext& ctx) {
    IDriverApi& api = ctx.api;
    // `run` returns whether the step passed. The functions capture the local `api` by reference,
    // so they must not outlive this call.
    struct Step {
        const char* name;
        std::function<bool()> run;
    };
    // The connect step must stay first: the loop below treats index 0 as the one the others depend
    // on.
    const std::vector<Step> steps = {
        {"connect", [&] { return api.connect() == ConnectResult::Ok; }},
        {"status", [&] { return api.checkStatus(); }},
        {"health", [&] { return api.getHealth().has_value(); }},
        {"state", [&] { return api.getState().has_value(); }},
        {"devices", [&] { return api.getDevices().has_value(); }},
        {"level", [&] { return api.getLevel().has_value(); }},
        {"settings", [&] { return api.getSettings().has_value(); }},
        {"training progress", [&] { return api.getTrainingProgress().has_value(); }},
    };
    Json checks = Json::array();
    int failed = 0;
    bool connected = true;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Whether this holds a value decides failure, not its text, so a step that fails with an
        // empty client error still counts as failed.
        std::optional<std::string> error;
        if (!connected) {
            error = "not run: no driver found";  // each would scan the range again in vain
        } else if (!step.run()) {
            error = api.getLastError();
            // Only a failed connect stops the remaining steps. If health fails, state and the rest
            // still run, so one pass shows which endpoints work.
            connected = i != 0;
        }
        // Steps not run count as failed too: when connect fails, the result is 0 of 8 passed.
        failed += error ? 1 : 0;
        checks.push_back(Json{{"name", step.name},
                              {"passed", !error.has_value()},
                              {"error", error ? Json(*error) : Json()}});
        if (!ctx.json) {
            ctx.io.out << (error ? "FAIL  " : "PASS  ") << step.name
                       << (error ? ": " + *error : std::string()) << "\n"
                       << std::flush;
        }
    }
    const int total = static_cast<int>(steps.size());
    if (ctx.json) {
        ctx.io.out << jsonText(Json{{"passed", failed == 0}, {"checks", checks}}) << "\n";
    } else {
        ctx.io.out << total - failed << " of " << total << " checks passed\n";
    }
    if (failed == 0) {
        return kExitOk;
    }
    // Written directly rather than through fail, which would prefer the client's last error, the
    // text of a single step, to this total.
    ctx.io.err << "vantrelctl: " << failed << " of " << total << " checks failed\n";
    return kExitFailed;
}

}  // namespace vantrel::ctl
