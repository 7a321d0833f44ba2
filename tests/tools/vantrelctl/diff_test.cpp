// `vantrelctl diff` run in-process against the substitute driver: recordings made of one
// substitute, held against another in the same starting state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "steamvr/driver/http_request.h"
#include "steamvr/driver/recording_format.h"
#include "tests/support/manual_clock.h"
#include "tests/support/ports.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/vantrelctl/drift_command.h"

namespace vantrel::test {
namespace {

using steamvr::RecordedExchange;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Records requests against one substitute driver, writes them to a recording file, often after
// altering them, and replays that file with `vantrelctl diff` against a second substitute. Steps
// pass through recordStep into exchanges, writeRecording stores these in the temporary directory,
// and DiffTest::diff runs the command on the path; the tests then check exit code, output and the
// requests the live driver counted. A replay changes the live driver's state, so tests that replay
// state-changing steps twice start a fresh one in between. Exit code 0 means no drift, 1 a drift,
// a failure or a stopped run, and 2 bad usage.
constexpr const char* kRecordedAt = "2026-12-18T01:00:00.000Z";

// One request of a recorded run, with the client operation it stands for.
struct Step {
    // Not sent to the driver: it goes only into the recording, where entryOf finds exchanges by
    // it.
    std::string operation;
    std::string method;
    std::string path;
    std::string body;
};

// Any name but GET and PUT gives POST, so steps must use one of these three methods. A recorded
// DELETE is made by editing an exchange instead.
steamvr::HttpMethod methodOf(const std::string& name) {
    return name == "GET"   ? steamvr::HttpMethod::Get
           : name == "PUT" ? steamvr::HttpMethod::Put
                           : steamvr::HttpMethod::Post;
}

// The step sent to `port` as the client would, and recorded as the recording module holds it.
RecordedExchange recordStep(int port, const Step& step) {
    const steamvr::HttpOutcome outcome = steamvr::sendRequest(
        "127.0.0.1", port, methodOf(step.method), step.path, {5s, 5s}, step.body);
    RecordedExchange exchange;
    // The diff waits as long as the recorded start times lie apart. With one time for all
    // exchanges it has nothing to wait for, unless a test sets other times.
    exchange.startedDateTime = kRecordedAt;
    exchange.method = step.method;
    exchange.port = port;
    exchange.path = step.path;
    exchange.requestBody = step.body;
    // A refused connection is recorded like any other outcome, with responded false, and does not
    // fail the test. The probe that record() puts first relies on this.
    exchange.responded = outcome.responded;
    exchange.status = outcome.status;
    exchange.responseBody = outcome.body;
    exchange.operation = step.operation;
    exchange.error = outcome.errorText;
    return exchange;
}

// Reads without a change of state.
const std::vector<Step> kReads = {
    {"scan", "GET", "/health", ""},
    {"checkStatus", "GET", "/status", ""},
    {"getHealth", "GET", "/health", ""},
    {"getState", "GET", "/state", ""},
    {"getDevices", "GET", "/devices", ""},
    {"getLevel", "GET", "/telemetry/level", ""},
    {"getSettings", "GET", "/settings", ""},
    {"getTrainingProgress", "GET", "/training/progress", ""},
};

// Every route, a refused settings document and a whole training run, after the reads.
std::vector<Step> fullRun(const std::string& settingsDocument) {
    // The reads come first so that they see the starting state, before settings, triggers and
    // training change it.
    std::vector<Step> steps = kReads;
    const std::vector<Step> rest = {
        {"putSettings", "PUT", "/settings", settingsDocument},
        {"putSettings", "PUT", "/settings", R"({"detection":{"sensitivity":2}})"},
        {"debugTrigger", "POST", "/debug/trigger", ""},
        {"getState", "GET", "/state", ""},
        {"clearError", "POST", "/state/clear-error", ""},
        {"startTraining", "POST", "/training/start", ""},
        {"startTraining", "POST", "/training/start", ""},
        {"getHealth", "GET", "/health", ""},
        {"getTrainingProgress", "GET", "/training/progress", ""},
        {"recomputeTraining", "POST", "/training/recompute", R"({"sensitivity":0.5})"},
        {"finalizeTraining", "POST", "/training/finalize", R"({"confirm":true})"},
        {"getSettings", "GET", "/settings", ""},
        {"cancelTraining", "POST", "/training/cancel", ""},
        {"getLevel", "GET", "/telemetry/level", ""},
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

std::string writeRecording(const std::string& name, const std::vector<RecordedExchange>& run) {
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is used. A name used again replaces the earlier file.
    std::ofstream(path, std::ios::binary) << steamvr::recordingText(run);
    return path;
}

// The entry (1-based) of the first exchange of that operation.
std::size_t entryOf(const std::vector<RecordedExchange>& run, const std::string& operation) {
    // Counting from 1 matches the #N that the diff prints. In a recording of kReads the refused
    // probe is entry 1 and the scan entry 2, so getState, at index 4, is entry 5.
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i].operation == operation) {
            return i + 1;
        }
    }
    // This marks the test as failed but does not stop it. Callers index with the result minus 1,
    // so they must name an operation that the run holds.
    ADD_FAILURE() << "no " << operation << " in the recording";
    return 0;
}

// A recorded substitute and a live one, each fresh, with the same starting state: a training
// run is ready at once, so that its answers do not hang on how fast the test runs.
class DiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        recordedSim_ = startedSim();
        liveSim_ = startedSim();
    }

    std::unique_ptr<sim::DriverSim> startedSim() {
        sim::SimOptions options;
        options.port = takePort();
        options.samplesPerSecond = 1e9;
        auto sim = std::make_unique<sim::DriverSim>(options);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(sim->start()) << sim->lastError();
        return sim;
    }

    // The steps recorded against the recorded substitute, after a refused probe of a port
    // where nothing listens, as a scan makes before it finds the driver.
    std::vector<RecordedExchange> record(const std::vector<Step>& steps) {
        // This probe gets no reply, so the diff skips it: it is the "1 skipped" in the totals of
        // the tests below. It also moves the steps on by one, so that steps[0] is run[1] and entry
        // 2.
        std::vector<RecordedExchange> run = {
            recordStep(takePort(), {"scan", "GET", "/health", ""})};
        for (const Step& step : steps) {
            run.push_back(recordStep(recordedSim_->port(), step));
        }
        return run;
    }

    // Pauses go on (no Ctrl-C) unless `options` says otherwise.
    CtlRun diff(const std::string& recording, std::vector<std::string> more = {},
                const CtlRunOptions& options = goOn()) {
        // The range is the live driver's port alone, so the diff's scan cannot find the recorded
        // substitute or another driver. Options for the diff itself go after the recording.
        std::vector<std::string> args = {"--ports", std::to_string(liveSim_->port()), "diff",
                                         recording};
        args.insert(args.end(), more.begin(), more.end());
        return runCtl(args, options);
    }

    // Static because diff() calls it in a default argument, where no object is at hand.
    static CtlRunOptions goOn() {
        CtlRunOptions options;
        // By default runCtl answers the very first pause with a stop. The diff pauses before each
        // exchange it sends, even for a wait of zero, so it needs a number well above the length
        // of the recordings here.
        options.pausesAllowed = 1000;
        return options;
    }

    // Held by pointer so that a test can put a fresh driver in place of a used one.
    std::unique_ptr<sim::DriverSim> recordedSim_;
    std::unique_ptr<sim::DriverSim> liveSim_;
};

TEST_F(DiffTest, AFullRunOfTheSubstituteHasNotDriftedFromAnotherOne) {
    // The settings document sent is the recorded driver's own, and the live driver starts with the
    // same one, so the PUT is answered alike by both.
    const auto run = record(fullRun(recordedSim_->settingsJson()));
    ASSERT_FALSE(run.front().responded);
    EXPECT_EQ(run[entryOf(run, "finalizeTraining") - 1].status, 200);  // the run came to its end
    // Index 3 is getHealth: the refused probe, the scan and checkStatus come before it.
    EXPECT_EQ(run[3].status, 200);
    const std::string path = writeRecording("diff_full_run.har", run);
    const std::string total = std::to_string(run.size());
    // All but the refused probe are compared: 8 reads and 14 further steps make 22 of 23
    // exchanges.
    const std::string compared = std::to_string(run.size() - 1);

    const CtlRun text = diff(path);
    EXPECT_EQ(text.code, 0) << text.out << text.err;
    EXPECT_THAT(text.outLines(),
                ElementsAre(total + " exchanges: " + compared + " compared, 0 drifted, 1 skipped"));
    EXPECT_THAT(text.err, IsEmpty());
    // The counts show that the requests that change state were really sent again, the refused
    // settings document among them.
    EXPECT_EQ(liveSim_->requestCount("PUT", "/settings"), 2u);
    EXPECT_EQ(liveSim_->triggerCount(), 1u);

    // The same again, with --json, against a substitute as fresh.
    liveSim_ = startedSim();
    const CtlRun json = diff(path, {"--json"});
    EXPECT_EQ(json.code, 0) << json.out << json.err;
    EXPECT_THAT(json.outLines(),
                ElementsAre(R"({"kind":"summary","exchanges":)" + total + R"(,"compared":)" +
                            compared + R"(,"drifted":0,"skipped":1})"));
}

// The same with a recording that vantrelctl --record made of its commands, scan and all.
TEST_F(DiffTest, ARecordingOfVantrelctlsCommandsHasNotDriftedFromAnotherSubstitute) {
    const Ports ports = takePorts(3);  // the scan meets two closed ports before the driver
    sim::SimOptions options;
    options.port = ports[2];
    options.samplesPerSecond = 1e9;
    recordedSim_ = std::make_unique<sim::DriverSim>(options);
    ASSERT_TRUE(recordedSim_->start()) << recordedSim_->lastError();
    const std::string path = ::testing::TempDir() + "diff_commands.har";
    // Each command adds its exchanges to the same file. Entries left from an earlier test run
    // would be replayed too, and would raise the number of skipped ones.
    std::remove(path.c_str());
    const std::string document = ::testing::TempDir() + "diff_settings.json";
    std::ofstream(document) << recordedSim_->settingsJson();
    const std::string refused = ::testing::TempDir() + "diff_refused.json";
    std::ofstream(refused) << R"({"detection":{"sensitivity":2}})";
    const std::vector<std::vector<std::string>> commands = {
        {"check"},
        {"detection"},
        {"settings", "put", document},
        {"settings", "put", refused},
        {"trigger", "--count", "2", "--interval", "0"},
        {"state"},
        {"clear-error"},
        {"training", "start"},
        {"training", "progress"},
        {"training", "recompute", "0.5"},
        {"training", "finalize", "--confirm"},
        {"training", "cancel"},
        {"settings", "get"},
    };
    for (std::vector<std::string> command : commands) {
        // The four global arguments must stand before the command's name, which is therefore at
        // index 4 in the message below. The loop takes each command by value because it is changed
        // here.
        command.insert(command.begin(), {"--record", path, "--ports", ports.range()});
        const CtlRun run = runCtl(command, goOn());
        // Only the command that ends with the refused document's path may fail.
        EXPECT_EQ(run.code, command.back() == refused ? 1 : 0) << command[4] << run.out << run.err;
    }
    const steamvr::RecordingRead recording = steamvr::readRecordingFile(path);
    ASSERT_TRUE(recording.ok) << recording.error;
    EXPECT_EQ(recordedSim_->requestCount("POST", "/training/finalize"), 1u);

    const CtlRun diffed = diff(path);
    EXPECT_EQ(diffed.code, 0) << diffed.out << diffed.err;
    // Each command scans anew and meets the two closed ports first, so 13 commands leave 26
    // skipped probes. The number compared is left open, as it depends on how many requests each
    // command makes.
    EXPECT_THAT(
        diffed.outLines(),
        ElementsAre(EndsWith(" 0 drifted, " + std::to_string(2 * commands.size()) + " skipped")));
}

TEST_F(DiffTest, ReportsEachKindOfDriftOnItsLine) {
    // Recorded once; each case changes one exchange in its own copy. These steps change no state,
    // so one live driver can serve every case, in both output forms.
    const auto reads = record(kReads);
    struct Case {
        const char* name;
        const char* operation;  // the recorded exchange that is changed
        std::function<void(RecordedExchange&)> change;
        std::string line;  // after "#N METHOD /path: "
        std::string json;  // the members after "entry", "method" and "path" with --json
    };
    const auto body = [](const char* text) {
        return [text](RecordedExchange& exchange) { exchange.responseBody = text; };
    };
    // Sets one top-level member of the recorded body, or erases it when the value is the discarded
    // marker. Null could not be the marker, since it is a value that a member may hold.
    const auto member = [](const char* key, nlohmann::json value) {
        return [key, value](RecordedExchange& exchange) {
            auto document = nlohmann::json::parse(exchange.responseBody);
            if (value.is_discarded()) {
                document.erase(key);
            } else {
                document[key] = value;
            }
            exchange.responseBody = document.dump();
        };
    };
    const nlohmann::json removed(nlohmann::json::value_t::discarded);
    const Case cases[] = {
        {"a changed value", "getHealth", member("driver_version", "0.0.9"),
         R"(/driver_version changed: "0.0.9" -> "0.1.0-sim")",
         R"("kind":"changed","pointer":"/driver_version","recorded":"0.0.9","live":"0.1.0-sim")"},
        {"a key the driver added", "getState", member("detection_state", removed),
         R"(/detection_state added: "listening")",
         R"("kind":"added","pointer":"/detection_state","live":"listening")"},
        {"a key the driver removed", "getHealth", member("uptime_s", 12),
         "/uptime_s removed (was 12)", R"("kind":"removed","pointer":"/uptime_s","recorded":12)"},
        {"a key that would break the line", "getHealth", member("a\nb", 1),
         R"(/a\u000ab removed (was 1))", R"("kind":"removed","pointer":"/a\nb","recorded":1)"},
        {"a changed type", "getHealth", member("driver_training_active", "no"),
         R"(/driver_training_active type changed: string -> boolean ("no" -> false))",
         R"("kind":"type","pointer":"/driver_training_active","recorded":"no","live":false)"},
        {"an element of a list", "getDevices",
         [](RecordedExchange& exchange) {
             auto document = nlohmann::json::parse(exchange.responseBody);
             document["devices"][1]["name"] = "Old Headset";
             exchange.responseBody = document.dump();
         },
         R"x(/devices/1/name changed: "Old Headset" -> "Headset Microphone (simulated)")x",
         R"x("kind":"changed","pointer":"/devices/1/name","recorded":"Old Headset",)x"
         R"x("live":"Headset Microphone (simulated)")x"},
        {"a changed status", "checkStatus",
         [](RecordedExchange& exchange) { exchange.status = 404; }, "status 404 -> 200",
         R"("kind":"status","recorded":404,"live":200)"},
        {"a body that was not JSON", "checkStatus", body("ok"),
         R"(body changed: "ok" -> "{\"status\":\"ok\"}")",
         R"("kind":"changed","pointer":"","recorded":"ok","live":"{\"status\":\"ok\"}")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = reads;
        // For getHealth this is entry 4, not the scan's requests to the same path at entries 1 and
        // 2. The first case thus expects "#4 GET /health: " before its line.
        const std::size_t entry = entryOf(run, c.operation);
        c.change(run[entry - 1]);
        const CtlRun result = diff(writeRecording("diff_changed.har", run));
        EXPECT_EQ(result.code, 1) << result.out << result.err;
        EXPECT_THAT(result.outLines(),
                    ElementsAre("#" + std::to_string(entry) + " " + run[entry - 1].method + " " +
                                    run[entry - 1].path + ": " + c.line,
                                HasSubstr(" compared, 1 drifted, 1 skipped")));
        // The total here is the 8 exchanges compared, not the 9 recorded: the skipped probe is not
        // counted.
        EXPECT_EQ(result.err,
                  "vantrelctl: 1 of " + std::to_string(kReads.size()) + " exchanges drifted\n");

        const CtlRun json = diff(::testing::TempDir() + "diff_changed.har", {"--json"});
        EXPECT_EQ(json.code, 1);
        EXPECT_THAT(json.outLines(),
                    ElementsAre(R"({"entry":)" + std::to_string(entry) + R"(,"method":")" +
                                    run[entry - 1].method + R"(","path":")" + run[entry - 1].path +
                                    R"(",)" + c.json + "}",
                                HasSubstr(R"("drifted":1,)")));
    }
}

TEST_F(DiffTest, WhatVariesFromRunToRunIsLeftOutAndIgnoreAddsToIt) {
    auto run = record({{"getState", "GET", "/state", ""},
                       {"debugTrigger", "POST", "/debug/trigger", ""},
                       {"getHealth", "GET", "/health", ""}});
    // With the refused probe at index 0, index 2 is the trigger. Both its counter and its
    // timestamp differ from what the live driver answers, and neither may count as drift.
    run[2].responseBody = R"({"triggered":true,"trigger_count":41,)"
                          R"("last_trigger_at":"2020-01-01T00:00:00Z"})";
    const std::string varied = writeRecording("diff_varied.har", run);
    const CtlRun counters = diff(varied);
    EXPECT_EQ(counters.code, 0) << counters.out;

    // Left out is the value, not the key: a timestamp the driver no longer sends shows.
    run[2].responseBody = R"({"triggered":true,"trigger_count":41})";
    // Only driver_version differs from the live reply; the other members are repeated so that no
    // further drift is reported.
    run[3].responseBody =
        R"({"status":"ok","driver_version":"0.0.9","driver_detection_active":true,)"
        R"("driver_training_active":false,"driver_audio_enabled":true})";
    const std::string changed = writeRecording("diff_ignore.har", run);
    liveSim_ = startedSim();
    const CtlRun gone = diff(changed, {"--json"});
    EXPECT_EQ(gone.code, 1);
    // Two drifts are expected, at entries 3 and 4, while the trigger_count of 41 still goes
    // unreported. The timestamp is matched only by its first digits, because its value is the time
    // of this run.
    EXPECT_THAT(
        gone.outLines(),
        ElementsAre(StartsWith(R"({"entry":3,"method":"POST","path":"/debug/trigger",)"
                               R"("kind":"added","pointer":"/last_trigger_at","live":"20)"),
                    R"({"entry":4,"method":"GET","path":"/health","kind":"changed",)"
                    R"("pointer":"/driver_version","recorded":"0.0.9","live":"0.1.0-sim"})",
                    R"({"kind":"summary","exchanges":4,"compared":3,"drifted":2,"skipped":1})"));

    // --ignore leaves out a pointer and all below it, on every route.
    liveSim_ = startedSim();
    const CtlRun ignored =
        diff(changed, {"--ignore", "/driver_version", "--ignore", "/last_trigger_at"});
    EXPECT_EQ(ignored.code, 0) << ignored.out;
}

TEST_F(DiffTest, AnUnreadableRecordingOrPointerIsBadUsageAndSendsNothing) {
    // Recorded against the other substitute, so that the live one has counted no request when the
    // cases begin.
    const std::string good = writeRecording("diff_good.har", record({kReads[1]}));
    const auto file = [](const char* name, const char* text) {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* error;  // part of the error text
    };
    // The last two rows use a good recording, so that only the pointer can be the reason for the
    // refusal. In a JSON Pointer '~' must be followed by 0 or 1, which "/a~2" breaks.
    const Case cases[] = {
        {"no such file", {"diff", ::testing::TempDir() + "diff_missing.har"}, "cannot read"},
        {"not JSON", {"diff", file("diff_not_json.har", "{\"log\":")}, "not JSON"},
        {"not a HAR document", {"diff", file("diff_not_har.har", "{\"entries\":[]}")}, "log"},
        {"an entry without a status",
         {"diff",
          file("diff_no_status.har", R"({"log":{"entries":[{"request":{"method":"GET",)"
                                     R"("url":"http://127.0.0.1:1/status"},"response":{}}]}})")},
         "entry 1"},
        {"no recording", {"diff"}, "RECORDING"},
        {"a pointer without its slash", {"diff", good, "--ignore", "status"}, "JSON Pointer"},
        {"a broken escape", {"diff", good, "--ignore", "/a~2"}, "JSON Pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--ports", std::to_string(liveSim_->port())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CtlRun run = runCtl(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_THAT(run.err, HasSubstr(c.error));
        EXPECT_THAT(run.out, IsEmpty());
    }
    // Not even the scan's /health request was made: the recording and the pointers are checked
    // before the driver is looked for.
    EXPECT_EQ(liveSim_->totalRequestCount(), 0u);
}

TEST_F(DiffTest, NoDriverOrAFailedExchangeIsAFailure) {
    const std::string path = writeRecording("diff_reads.har", record(kReads));
    const CtlRun none = runCtl({"--ports", std::to_string(takePort()), "diff", path});
    EXPECT_EQ(none.code, 1);
    EXPECT_THAT(none.err, HasSubstr("Driver not listening"));
    EXPECT_THAT(none.out, IsEmpty());

    // The scan asks /health, so the driver is still found with this fault set. The lost reply is
    // reported as a failure at its entry and counted as drifted, and the run still ends with its
    // summary.
    ASSERT_TRUE(liveSim_->setDropFault("GET", "/state"));
    const CtlRun dropped = diff(path);
    EXPECT_EQ(dropped.code, 1);
    EXPECT_THAT(dropped.outLines(),
                ElementsAre("#5 GET /state: failed: no reply: reply could not be read",
                            HasSubstr(" compared, 1 drifted, 1 skipped")));
}

// Only what went to the driver is sent again, to the driver found now, whatever its port was.
TEST_F(DiffTest, ResendsWhatWentToTheDriverWhateverItsPortWas) {
    auto found = recordStep(recordedSim_->port(), {"scan", "GET", "/health", ""});
    auto state = recordStep(recordedSim_->port(), {"getState", "GET", "/state", ""});
    // Both exchanges now name a port on which the live substitute was not started. They must reach
    // it all the same, at the port the diff's own scan finds.
    found.port = state.port = 27017;
    RecordedExchange refused = found;
    refused.port = 27015;
    refused.responded = false;
    refused.status = 0;
    RecordedExchange other = found;  // another program on a port before the driver's
    other.port = 27016;
    other.status = 404;
    other.responseBody = "not here";
    // Edited from a GET because recordStep would have sent "DELETE" as a POST. With no operation
    // set, it is not taken for a probe of the scan.
    RecordedExchange unsendable = state;
    unsendable.operation.clear();
    unsendable.method = "DELETE";
    const std::string path =
        writeRecording("diff_ports.har", {refused, other, found, state, unsendable});

    const CtlRun run = diff(path);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Three are skipped, but only the DELETE gets a line. The refused probe and the 404 from
    // another port are ordinary parts of a scan and only add to the count.
    EXPECT_THAT(run.outLines(),
                ElementsAre("#5 DELETE /state: skipped: the client sends only GET, POST and PUT",
                            "5 exchanges: 2 compared, 0 drifted, 3 skipped"));
    EXPECT_EQ(liveSim_->requestCount("GET", "/health"), 2u);  // the diff's own scan, and #3
    EXPECT_EQ(liveSim_->requestCount("GET", "/state"), 1u);
    // Two health requests and one for the state make three, so neither the other program's
    // exchange nor the DELETE reached the driver.
    EXPECT_EQ(liveSim_->totalRequestCount(), 3u);
}

TEST(RecordedInstant, ReadsTheTimesOfHarEntries) {
    using std::chrono::microseconds;
    // The cases are measured from this instant, so the test does not depend on the epoch of the
    // clock behind it.
    const auto base = ctl::recordedInstant("2026-12-18T01:02:03Z");
    ASSERT_TRUE(base);
    struct Case {
        const char* text;
        long long sinceBase;  // microseconds
    };
    // Fractions may have any of these lengths: ".4" is 400000 microseconds, and digits past the
    // sixth are cut off by the comparison. Offsets are subtracted: 22:32:03 at -02:30 on the 17th
    // is 01:02:03 UTC on the 18th, so the difference is 0.
    const Case cases[] = {
        {"2026-12-18T01:02:03.456Z", 456000},       {"2026-12-18T01:02:03.4Z", 400000},
        {"2026-12-18T01:02:03.123456789Z", 123456}, {"2026-12-18T02:02:03.5+01:00", 500000},
        {"2026-12-17T22:32:03-02:30", 0},
    };
    for (const Case& c : cases) {
        const auto instant = ctl::recordedInstant(c.text);
        ASSERT_TRUE(instant) << c.text;
        EXPECT_EQ(std::chrono::duration_cast<microseconds>(*instant - *base).count(), c.sinceBase)
            << c.text;
    }
    // A time without a zone is refused, as are an offset without its colon, text after the zone
    // and a month 13.
    for (const char* text : {"", "2026-12-18", "2026-12-18T01:02:03", "2026-12-18T01:02:03.456",
                             "2026-12-18T01:02:03+0100", "2026-12-18T01:02:03+01:0x",
                             "2026-12-18T01:02:03Zjunk", "2026-13-18T01:02:03Z"}) {
        EXPECT_FALSE(ctl::recordedInstant(text)) << text;
    }
}

TEST_F(DiffTest, WaitsBetweenRequestsAsLongAsTheRecordingDid) {
    // The four requests are entries 2 to 5, at indexes 1 to 4; index 0 is the refused probe, which
    // is skipped and gets no pause.
    auto run = record({kReads[1], kReads[1], kReads[1], kReads[1]});
    run[2].startedDateTime = "2026-12-18T02:00:01.5+01:00";  // 1.5 s after the first
    run[3].startedDateTime = "2026-12-18T01:00:04.000Z";     // 2.5 s later
    run[4].startedDateTime = "not a time";                   // no pause
    const std::string path = writeRecording("diff_paced.har", run);

    ManualSteadyClock clock;
    std::vector<std::int64_t> waits;  // ms, before each exchange sent
    std::int64_t last = clock.milliseconds();
    CtlRunOptions options = goOn();
    options.clock = &clock;
    // runCtl moves the clock on before it calls this, so the difference is the length of the pause
    // just asked for, with no real waiting.
    options.onPause = [&](int) {
        waits.push_back(clock.milliseconds() - last);
        last = clock.milliseconds();
    };
    const CtlRun paced = diff(path, {}, options);
    EXPECT_EQ(paced.code, 0) << paced.out << paced.err;
    ASSERT_EQ(waits.size(), 4u);
    // Nothing was sent before the first request, so there is no distance to keep.
    EXPECT_EQ(waits[0], 0);
    EXPECT_GT(waits[1], 0);  // 1.5 s less the time the request before took
    EXPECT_LE(waits[1], 1500);
    EXPECT_GT(waits[2], 0);
    EXPECT_LE(waits[2], 2500);
    EXPECT_EQ(waits[3], 0);
    EXPECT_THAT(paced.err, HasSubstr("before #4, as recorded"));

    waits.clear();
    const CtlRun unpaced = diff(path, {"--no-wait"}, options);
    // Without waiting the diff still pauses before each request, for zero time, so a stop can
    // still be noticed between them.
    EXPECT_EQ(unpaced.code, 0);
    EXPECT_THAT(waits, ElementsAre(0, 0, 0, 0));

    // Ctrl-C during a wait ends the run, which then has not shown that nothing drifted.
    CtlRunOptions interrupted;
    // The third pause reports the stop, and it comes before entry 4. Entries 2 and 3 have been
    // compared and entry 1 skipped by then; entries 4 and 5 appear in none of the summary's counts
    // but the total.
    interrupted.pausesAllowed = 2;
    const CtlRun stopped = diff(path, {}, interrupted);
    EXPECT_EQ(stopped.code, 1);
    EXPECT_THAT(stopped.outLines(), ElementsAre("5 exchanges: 2 compared, 0 drifted, 1 skipped"));
    EXPECT_THAT(stopped.err, EndsWith("\nvantrelctl: stopped before exchange #4 of 5\n"));
}

}  // namespace
}  // namespace vantrel::test
