// vantrelctl end to end against the substitute driver, its commands run in-process; the real
// program, for what only a process shows, in vantrelctl_program_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time_text.h"
#include "tests/support/canned_server.h"
#include "tests/support/driver_texts.h"
#include "tests/support/ports.h"
#include "tests/support/scripted_openvr_runtime.h"
#include "tests/support/set_up.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tests/tools/vantrelctl/vantrelctl_fixture.h"
#include "tools/driver_sim/driver_sim.h"

namespace vantrel::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// "YYYY-MM-DDTHH:MM:SSZ"
bool isUtcText(const std::string& text) {
    // A 'd' stands for one digit and other characters stand for themselves. This checks the shape
    // alone: a month of 99 would pass.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast is needed because isdigit is undefined for a negative char, which a byte
        // outside ASCII can be.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                            : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The ordered Json type keeps members as they were parsed, so the result is the printed order. The
// plain nlohmann::json would sort the keys and hide a change of order.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// The one JSON object that a --json command printed, on one line.
Json onlyObject(const CtlRun& run) {
    const auto lines = run.outLines();
    // EXPECT instead of ASSERT, because an ASSERT cannot be used in a function that returns a
    // value. With no output a null Json is returned and the caller's own checks fail in turn; text
    // that is not JSON makes parse throw.
    EXPECT_EQ(lines.size(), 1u) << run.out;
    return lines.empty() ? Json() : Json::parse(lines.front());
}

// ---- Records: the JSON shape of each, and the text form naming the same fields ----

TEST_F(VantrelctlTest, EachReadPrintsItsRecordWithFieldsInCodeOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> keys;
        bool textNamesFields;  // the text form is "name: value" lines
    };
    // The commands marked false have text layouts of their own, such as the bar of level or the
    // list of devices, so their field names are not looked for in the text.
    const Case cases[] = {
        {"health",
         {"health"},
         {"ok", "detectionActive", "trainingActive", "audioEnabled", "driverVersion"},
         true},
        {"state",
         {"state"},
         {"driverLoaded", "steamvrRunning", "detectionState", "lastTriggerAt", "lastError",
          "audioDeviceId", "audioDeviceState"},
         true},
        {"training progress",
         {"training", "progress"},
         {"samplesCollected", "target", "thresholdsPreview", "state", "lastError"},
         true},
        {"detection", {"detection"}, {"detectionActive"}, true},
        {"level", {"level"}, {"rmsNormalized", "dbfs"}, false},
        {"devices", {"devices"}, {"devices"}, false},
        {"status", {"status"}, {"ok", "port"}, false},
        {"connect", {"connect"}, {"status", "port"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const CtlRun json = ctl(args);
        ASSERT_EQ(json.code, 0) << json.err;
        // Compares the key lists in order, so a field that is added, dropped or moved fails here.
        EXPECT_EQ(keysOf(onlyObject(json)), c.keys);

        const CtlRun text = ctl(c.command);
        ASSERT_EQ(text.code, 0) << text.err;
        if (c.textNamesFields) {
            for (const std::string& key : c.keys) {
                EXPECT_THAT(text.out, HasSubstr(key + ": ")) << key << "\n" << text.out;
            }
        }
    }
}

TEST_F(VantrelctlTest, ValuesTravelWithTheirTypesTimesAsUtcTextAndEmptyOptionalsAsNull) {
    // No trigger has been sent to the fresh sim, so both optional fields are empty: null in JSON,
    // and for lastError "(none)" in the text form.
    Json state = onlyObject(ctl({"--json", "state"}));
    EXPECT_TRUE(state["lastTriggerAt"].is_null());
    EXPECT_TRUE(state["lastError"].is_null());
    EXPECT_THAT(ctl({"state"}).out, HasSubstr("lastError: (none)\n"));

    // The set-up counts as done when the sim itself has recorded a trigger time. The lines below
    // depend on that, since they dereference lastTriggerAt().
    ASSERT_TRUE(retrySetUp("a trigger", [&] {
        ctl({"trigger"});
        return sim_->lastTriggerAt().has_value();
    }));
    sim_->setDriverLastError("microphone unplugged");
    state = onlyObject(ctl({"--json", "state"}));
    ASSERT_TRUE(state["lastTriggerAt"].is_string());
    EXPECT_TRUE(isUtcText(state["lastTriggerAt"].get<std::string>()));
    // Checks the moment as well as the shape: the text has to equal the sim's own trigger time
    // passed through the shared formatter.
    EXPECT_EQ(state["lastTriggerAt"], common::formatUtcTimestamp(*sim_->lastTriggerAt()));
    EXPECT_EQ(state["lastError"], "microphone unplugged");
    EXPECT_TRUE(state["driverLoaded"].is_boolean());

    const Json health = onlyObject(ctl({"--json", "health"}));
    EXPECT_EQ(health["ok"], true);
    EXPECT_EQ(health["driverVersion"], "0.1.0-sim");

    const Json level = onlyObject(ctl({"--json", "level"}));
    EXPECT_TRUE(level["dbfs"].is_number());
    // Zero dBFS is full scale, so a level reading can be at most 0.
    EXPECT_LE(level["dbfs"].get<double>(), 0.0);

    const Json connect = onlyObject(ctl({"--json", "connect"}));
    EXPECT_EQ(connect["status"], "Ok");
    EXPECT_EQ(connect["port"], sim_->port());
    EXPECT_EQ(ctl({"connect"}).out,
              "Connected to the driver on port " + std::to_string(sim_->port()) + "\n");
}

TEST_F(VantrelctlTest, DevicesListEveryEntryAndMarkTheDefault) {
    const Json list = onlyObject(ctl({"--json", "devices"}))["devices"];
    ASSERT_TRUE(list.is_array());
    ASSERT_FALSE(list.empty());
    int defaults = 0;
    for (const Json& device : list) {
        EXPECT_EQ(keysOf(device), (std::vector<std::string>{"id", "name", "isDefault"}));
        // Adds one per default device; the sum is checked below, so both no default and two
        // defaults fail.
        defaults += device["isDefault"].get<bool>() ? 1 : 0;
    }
    EXPECT_EQ(defaults, 1);

    const auto lines = ctl({"devices"}).outLines();
    ASSERT_EQ(lines.size(), list.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Both marks are two characters wide, which keeps the ids aligned. The text lines are also
        // expected in the order of the JSON list.
        const std::string mark = list[i]["isDefault"].get<bool>() ? "* " : "  ";
        EXPECT_EQ(lines[i], mark + list[i]["id"].get<std::string>() + "  " +
                                list[i]["name"].get<std::string>());
    }
}

// ---- Settings ----

TEST_F(VantrelctlTest, SettingsGetPrintsTheDriversDocument) {
    const CtlRun json = ctl({"--json", "settings", "get"});
    ASSERT_EQ(json.code, 0) << json.err;
    // Floats in their shortest form: the same floats as the driver's, written as people would.
    const auto shown = nlohmann::json::parse(json.out);
    const auto sent = nlohmann::json::parse(sim_->settingsJson());
    // Compared as float because the two texts may differ as doubles: a float 0.7 widened to double
    // prints as 0.699999988..., while the command prints 0.7. Both parse back to the same float.
    EXPECT_EQ(shown["detection"]["sensitivity"].get<float>(),
              sent["detection"]["sensitivity"].get<float>());
    // The closing brace makes sure that the number ends after 0.7 instead of continuing with more
    // digits.
    EXPECT_NE(json.out.find("\"sensitivity\":0.7}"), std::string::npos) << json.out;
    // With the one field of differing text taken out of both documents, the rest has to match
    // exactly.
    auto rest = shown;
    rest["detection"].erase("sensitivity");
    auto sentRest = sent;
    sentRest["detection"].erase("sensitivity");
    EXPECT_EQ(rest, sentRest);
    EXPECT_EQ(json.outLines().size(), 1u);
    EXPECT_EQ(json.out.back(), '\n');

    const CtlRun text = ctl({"settings", "get"});  // indented, still the document
    ASSERT_EQ(text.code, 0) << text.err;
    // The text form differs in white space alone, so after parsing it equals the --json output.
    EXPECT_EQ(nlohmann::json::parse(text.out), nlohmann::json::parse(json.out));
}

TEST_F(VantrelctlTest, SettingsSetChangesOnlyTheNamedFields) {
    const auto before = nlohmann::json::parse(sim_->settingsJson());
    const CtlRun run =
        ctl({"settings", "set", "detection.sensitivity=0.5", "detection.cooldownMs=250",
             "steamvr.dashboardClickEnabled=false", "detection.cooldownMs=260"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "Settings updated\n");

    auto expected = before;
    // 0.5 has an exact binary form, so it survives the way through float and can be compared for
    // equality.
    expected["detection"]["sensitivity"] = 0.5;
    expected["detection"]["cooldownMs"] = 260;  // the later assignment wins
    expected["steamvr"]["dashboardClickEnabled"] = false;
    // Comparing the whole document is what shows that the fields not named kept their values.
    EXPECT_EQ(nlohmann::json::parse(sim_->settingsJson()), expected);
}

TEST_F(VantrelctlTest, ARejectedSettingShowsFieldAndReasonAndFails) {
    const auto before = sim_->settingsJson();
    // 1.5 is a valid number, so the command line accepts it and the driver refuses it. That makes
    // the exit code 1 and not the 2 of bad usage.
    const CtlRun json = ctl({"--json", "settings", "set", "detection.sensitivity=1.5"});
    EXPECT_EQ(json.code, 1);
    const Json result = onlyObject(json);
    EXPECT_EQ(keysOf(result), (std::vector<std::string>{"status", "field", "reason"}));
    EXPECT_EQ(result["status"], "ValidationRejected");
    EXPECT_EQ(result["field"], "detection.sensitivity");
    EXPECT_TRUE(result["reason"].is_string());
    // The failure is told twice: as an object on standard output and as this line on standard
    // error, which keeps the output parseable.
    EXPECT_EQ(json.err, "vantrelctl: PUT /settings: 400 validation rejected\n");
    EXPECT_EQ(sim_->settingsJson(), before);

    const CtlRun text = ctl({"settings", "set", "detection.fftSize=1000"});
    EXPECT_EQ(text.code, 1);
    // rfind with position 0 can match at the start alone, so this is a "starts with" check. The
    // driver's wording of the reason is left open.
    EXPECT_EQ(text.out.rfind("ValidationRejected (field: detection.fftSize, reason: ", 0), 0u)
        << text.out;
}

TEST_F(VantrelctlTest, SettingsPutSendsAFileOrStandardInput) {
    const std::string path = ::testing::TempDir() + "vantrelctl_settings.json";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the command opens the file.
    std::ofstream(path) << R"({"version": 1, "detection": {"sensitivity": 0.25, "fftSize": 1024}})";
    const CtlRun file = ctl({"settings", "put", path});
    ASSERT_EQ(file.code, 0) << file.err;
    auto stored = nlohmann::json::parse(sim_->settingsJson());
    EXPECT_EQ(stored["detection"]["sensitivity"], 0.25);
    EXPECT_EQ(stored["detection"]["fftSize"], 1024);
    EXPECT_EQ(stored["detection"]["cooldownMs"], 300);  // a missing key takes its default

    CtlRunOptions input;
    // The document mixes a valid section with a key that is not known. The unknown key costs a
    // warning on standard error, while the rest is stored and the status stays Ok.
    input.input = R"({"version": 1, "audio": {"bufferSizeMs": 20}, "audio_typo": 1})";
    const CtlRun stdinRun = ctl({"--json", "settings", "put", "-"}, input);
    ASSERT_EQ(stdinRun.code, 0) << stdinRun.err;
    EXPECT_EQ(onlyObject(stdinRun)["status"], "Ok");
    EXPECT_EQ(nlohmann::json::parse(sim_->settingsJson())["audio"]["bufferSizeMs"], 20);
    EXPECT_THAT(stdinRun.err, HasSubstr("warning: ignoring 'audio_typo'")) << stdinRun.err;
}

TEST_F(VantrelctlTest, ABadSettingsFileIsRefusedWithTheJsonLibrarysTextAndNothingIsSent) {
    struct Case {
        const char* name;
        std::string content;
        std::string errorPart;
    };
    // Each case fails while the file is read: the first two and the empty file in the parser, the
    // others when a value is converted to its type. Note that 0 is not taken for false.
    const Case cases[] = {
        {"not JSON", "{\"version\": 1,", "parse_error"},
        {"comment in JSON", "{\"version\": 1} // note", "parse_error"},
        {"top level an array", "[1, 2]", "type_error"},
        {"field of the wrong type", R"({"detection": {"fftSize": "big"}})", "type_error"},
        {"boolean as a number", R"({"steamvr": {"dashboardClickEnabled": 0}})", "type_error"},
        {"empty file", "", "parse_error"},
    };
    const std::string path = ::testing::TempDir() + "vantrelctl_bad_settings.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is reused, so the content of the previous case has to be truncated away.
        std::ofstream(path, std::ios::trunc) << c.content;
        const CtlRun run = ctl({"settings", "put", path});
        EXPECT_EQ(run.code, 2);
        // The prefix names the file, so the user can tell which input was bad; the JSON library's
        // message follows it.
        EXPECT_EQ(run.err.rfind("vantrelctl: " + path + ": not a configuration document: ", 0), 0u)
            << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.errorPart)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const CtlRun missing = ctl({"settings", "put", path + ".missing"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "vantrelctl: " + path + ".missing: cannot open the file\n");
    // The total covers requests of any route, so the file is read and parsed before the driver is
    // contacted at all.
    EXPECT_EQ(sim_->totalRequestCount(), 0u);
}

// ---- Actions ----

TEST_F(VantrelctlTest, ClearErrorClearsTheDriversError) {
    sim_->setDriverLastError("microphone unplugged");
    const CtlRun run = ctl({"--json", "clear-error"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The nested braces build an object with one member. Equality with it also rules out further
    // members.
    EXPECT_EQ(onlyObject(run), Json({{"status", "Ok"}}));
    EXPECT_FALSE(sim_->driverLastError().has_value());
    EXPECT_EQ(ctl({"clear-error"}).out, "Error cleared\n");
}

TEST_F(VantrelctlTest, TrainingRunFromStartToFinalize) {
    // A fresh sim is idle, so the start is accepted and the run begins to collect.
    EXPECT_EQ(ctl({"training", "start"}).out, "Training started\n");
    EXPECT_EQ(sim_->trainingState(), "collecting");

    // A second start does not fit the driver's state: 409 with its texts.
    const CtlRun again = ctl({"--json", "training", "start"});
    EXPECT_EQ(again.code, 1);
    const Json conflict = onlyObject(again);
    EXPECT_EQ(keysOf(conflict), (std::vector<std::string>{"status", "error", "reason"}));
    EXPECT_EQ(conflict["status"], "Conflict");
    EXPECT_TRUE(conflict["error"].is_string());
    EXPECT_TRUE(conflict["reason"].is_string());
    EXPECT_EQ(again.err, "vantrelctl: POST /training/start: 409 conflict\n");

    // Watching: each pause brings 30 samples; the watch ends when the run stops collecting.
    sim_->collectTrainingSamples(40);
    CtlRunOptions watch;
    // A generous limit against an endless loop. The watch is meant to end by itself after 2
    // pauses, so reaching the limit would show as a wrong pause count.
    watch.pausesAllowed = 100;
    // The samples arrive during the pauses, so the readings are exact: 40, then 40 + 30 = 70, then
    // 70 + 30 = 100, which is the target and makes the state "ready".
    watch.onPause = [&](int) { sim_->collectTrainingSamples(30); };
    const CtlRun progress = ctl({"training", "progress", "--watch"}, watch);
    ASSERT_EQ(progress.code, 0) << progress.err;
    const auto lines = progress.outLines();
    ASSERT_EQ(lines.size(), 3u) << progress.out;
    EXPECT_THAT(lines[0], HasSubstr(" 40/100 samples (40%)  state: collecting"));
    EXPECT_THAT(lines[1], HasSubstr(" 70/100 samples (70%)  state: collecting"));
    // At 100 of 100 the 30 cells of the bar are full. The line for "ready" is still printed before
    // the watch ends.
    EXPECT_EQ(lines[2], "[##############################] 100/100 samples (100%)  state: ready");
    // Three readings with a pause between them; after the reading that ends the run there is no
    // further pause.
    EXPECT_EQ(progress.pauses, 2);

    const Json ready = onlyObject(ctl({"--json", "training", "progress"}));
    EXPECT_EQ(ready["samplesCollected"], 100);
    EXPECT_EQ(
        keysOf(ready["thresholdsPreview"]),
        (std::vector<std::string>{"sensitivity", "energyThreshold", "spectralProfileSummary"}));
    EXPECT_EQ(keysOf(ready["thresholdsPreview"]["spectralProfileSummary"]),
              (std::vector<std::string>{"mean", "stddev", "size"}));

    EXPECT_EQ(ctl({"training", "recompute", "0.5"}).out, "Preview recomputed\n");
    // Read back from the driver, to show that the recompute changed the preview there and did more
    // than report success.
    EXPECT_EQ(
        onlyObject(ctl({"--json", "training", "progress"}))["thresholdsPreview"]["sensitivity"],
        0.5);

    const CtlRun finalize =
        ctl({"training", "finalize", "--confirm", "--sensitivity", "0.6", "--threshold", "0.25"});
    ASSERT_EQ(finalize.code, 0) << finalize.err;
    EXPECT_EQ(finalize.out, "Training finalized\n");
    // 0.25 is exact in float, so equality is fine. The given threshold is adopted, and the run
    // then ends in "idle".
    EXPECT_EQ(sim_->adoptedEnergyThreshold(), 0.25f);
    EXPECT_EQ(sim_->trainingState(), "idle");
}

TEST_F(VantrelctlTest, TrainingFailuresReportTheirStatusAndTexts) {
    // Rejected value: 400 with the field and the reason.
    ASSERT_TRUE(retrySetUp("a training run", [&] {
        ctl({"training", "start"});
        return sim_->trainingState() == "collecting";
    }));
    // 100 samples reach the target, so there is a preview to recompute and the refusal below is
    // about the value.
    sim_->collectTrainingSamples(100);
    // 7 is a finite number and passes the command line; it is the driver that finds it out of
    // range. The field name is reported under "error".
    const CtlRun rejected = ctl({"--json", "training", "recompute", "7"});
    EXPECT_EQ(rejected.code, 1);
    EXPECT_EQ(onlyObject(rejected)["status"], "ValidationRejected");
    EXPECT_EQ(onlyObject(rejected)["error"], "sensitivity");
    EXPECT_EQ(rejected.err, "vantrelctl: POST /training/recompute: 400 validation rejected\n");

    // Discard, then nothing is left to finalize.
    EXPECT_EQ(ctl({"training", "finalize", "--discard"}).out, "Training discarded\n");
    const CtlRun none = ctl({"training", "finalize", "--confirm"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out.rfind("Conflict (error: no_training_run, reason: ", 0), 0u) << none.out;

    // Cancelling succeeds although the discard above has already ended the run, whereas finalizing
    // without a run is a conflict.
    EXPECT_EQ(ctl({"training", "cancel"}).out, "Training cancelled\n");

    // No audio: 503, which the client reports as HttpError with the driver's texts.
    sim::SimOptions noAudio = quietOptions();
    noAudio.audioEnabled = false;
    // Replaces the running sim by a new one on the same ports, so what the earlier steps left
    // behind is gone.
    startSim(noAudio);
    const CtlRun unavailable = ctl({"--json", "training", "start"});
    EXPECT_EQ(unavailable.code, 1);
    EXPECT_EQ(onlyObject(unavailable)["status"], "HttpError");
    EXPECT_EQ(onlyObject(unavailable)["error"], "audio_disabled");
    EXPECT_EQ(unavailable.err, "vantrelctl: POST /training/start: 503 service unavailable\n");
}

TEST_F(VantrelctlTest, TriggerSeriesReportsEachOutcomeAndTheMedian) {
    CtlRunOptions series;
    // More pauses than the series needs, so that it ends by its count and not by being stopped.
    series.pausesAllowed = 10;
    const CtlRun json = ctl({"--json", "trigger", "--count", "3", "--interval", "0"}, series);
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(sim_->triggerCount(), 3u);
    const Json result = onlyObject(json);
    EXPECT_EQ(keysOf(result), (std::vector<std::string>{"status", "sent", "ok", "failed", "refused",
                                                        "medianRoundTripMs", "triggers"}));
    EXPECT_EQ(result["status"], "Ok");
    EXPECT_EQ(result["ok"], 3);
    EXPECT_TRUE(result["medianRoundTripMs"].is_number());
    ASSERT_EQ(result["triggers"].size(), 3u);
    // Three triggers have two gaps. An interval of 0 still makes a pause call, which gives Ctrl-C
    // a point to act even then.
    EXPECT_EQ(json.pauses, 2);  // between the triggers only

    // A driver that refuses the route: every outcome fails, no median, exit 1.
    sim_->setStatusFault("POST", "/debug/trigger", 404);
    const CtlRun failing = ctl({"trigger", "--count", "2"}, series);
    EXPECT_EQ(failing.code, 1);
    // Two trigger lines and the summary: a failed trigger does not cut the series short.
    EXPECT_EQ(failing.outLines().size(), 3u);
    EXPECT_THAT(failing.out, HasSubstr("trigger 2/2: HttpError (")) << failing.out;
    EXPECT_THAT(failing.out, HasSubstr("2 sent, 0 ok, 2 failed; median round trip n/a"));
    EXPECT_EQ(failing.err, "vantrelctl: 2 of 2 triggers failed\n");
}

TEST_F(VantrelctlTest, CtrlCEndsATriggerSeriesEarly) {
    CtlRunOptions stopAfterOne;
    // With no pauses allowed, the first pause after trigger 1 reports a stop, as Ctrl-C would. The
    // series ends with 1 of 5 sent.
    stopAfterOne.pausesAllowed = 0;
    const CtlRun run = ctl({"trigger", "--count", "5"}, stopAfterOne);
    // A series cut short still succeeds, since the one trigger that was sent went through; the
    // count asked for does not matter.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(sim_->triggerCount(), 1u);
    EXPECT_THAT(run.out, HasSubstr("1 sent, 1 ok, 0 failed; median round trip "));
}

// ---- Observing SteamVR's button presses ----

constexpr std::uint32_t kPress = steamvr::kOpenVREventButtonPress;

// --observe against a scripted SteamVR whose clock moves only with the command's pauses: each
// wait for a press reads the queue, then pauses kPressPollPeriod.
struct ObservedSteamVR {
    ObservedSteamVR() {
        // High enough that polling does not use it up. Tests that want a stop lower it.
        options.pausesAllowed = 1000000;
        options.clock = &clock;
        // Hands out the same runtime that the test holds, so presses queued by the test are the
        // ones the command reads.
        options.vr.makeRuntime = [this] { return runtime; };
        // The observer has to read the same clock that the pauses move; with real time the
        // latencies below would vary from run to run.
        options.vr.now = clock.reader();
    }
    // The options hold the address of this object's clock and a lambda that captures this. A
    // copy's options would still refer to the original.
    ObservedSteamVR(const ObservedSteamVR&) = delete;
    ObservedSteamVR& operator=(const ObservedSteamVR&) = delete;

    ManualSteadyClock clock;
    std::shared_ptr<steamvr::ScriptedOpenVRRuntime> runtime =
        std::make_shared<steamvr::ScriptedOpenVRRuntime>();
    CtlRunOptions options;
};

std::string sawPress(int button, int device, int latencyMs) {
    return "SteamVR saw button " + std::to_string(button) + " pressed on device " +
           std::to_string(device) + ", " + std::to_string(latencyMs) + " ms after the trigger";
}

// Runs the same series in both output forms. The scripted SteamVR is new for each pass, but the
// sim is shared, so its trigger count carries over.
TEST_F(VantrelctlTest, ObserveReportsEachTriggersPressAndTheMedianLatency) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        ObservedSteamVR steamVr;
        // A press long before the series is none of its triggers'.
        steamVr.runtime->queueButtonEvent(kPress, 1, 7, 5.0F);
        // Pauses 1, 3 and 5 are each trigger's first wait for its press (2 and 4 are the
        // intervals): the presses come 12, 30 and 10 ms after their triggers.
        steamVr.options.onPause = [&](int pause) {
            // Pause number, then the extra milliseconds and the device. The pause itself moves the
            // clock by another 10 ms, so the latencies are 2 + 10 = 12, 20 + 10 = 30 and 0 + 10 =
            // 10.
            const std::map<int, std::pair<int, std::uint32_t>> presses = {
                {1, {2, 0}}, {3, {20, 0}}, {5, {0, 5}}};
            const auto found = presses.find(pause);
            // Pauses 2 and 4 are not in the map, so the intervals bring no press that could be
            // credited to the wrong trigger.
            if (found != presses.end()) {
                steamVr.clock.advance(std::chrono::milliseconds(found->second.first));
                steamVr.runtime->queueButtonEvent(kPress, found->second.second, 33, 0.0F);
            }
        };
        std::vector<std::string> args = {"trigger", "--count", "3", "--interval", "0", "--observe"};
        if (json) {
            args.insert(args.begin(), "--json");
        }

        const CtlRun run = ctl(args, steamVr.options);

        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Three triggers per pass on the shared sim: 3 after the text pass and 6 after the --json
        // one.
        EXPECT_EQ(sim_->triggerCount(), json ? 6u : 3u);
        EXPECT_FALSE(steamVr.runtime->isConnected()) << "SteamVR is let go at the end";
        // A background application does not start SteamVR when it is not running, so observing has
        // no such side effect.
        EXPECT_EQ(steamVr.runtime->lastInit()->applicationType,
                  steamvr::kOpenVRApplicationBackground);
        if (json) {
            const Json result = onlyObject(run);
            EXPECT_EQ(keysOf(result),
                      (std::vector<std::string>{"status", "sent", "ok", "failed", "refused",
                                                "medianRoundTripMs", "pressesSeen",
                                                "medianLatencyMs", "triggers"}));
            EXPECT_EQ(result["pressesSeen"], 3);
            // The median of 10, 12 and 30, which is 12; the mean would be about 17.3.
            EXPECT_EQ(result["medianLatencyMs"], 12.0);
            ASSERT_EQ(result["triggers"].size(), 3u);
            EXPECT_EQ(result["triggers"][0]["press"],
                      Json::parse(R"({"device":0,"button":33,"latencyMs":12})"));
            EXPECT_EQ(result["triggers"][1]["press"]["latencyMs"], 30);
            EXPECT_EQ(result["triggers"][2]["press"]["device"], 5);
            continue;
        }
        const auto lines = run.outLines();
        // Three trigger lines, the summary of the requests, and one more line for the presses,
        // which a series without --observe does not print.
        ASSERT_EQ(lines.size(), 5u) << run.out;
        EXPECT_THAT(lines[0],
                    AllOf(StartsWith("trigger 1/3: Ok ("), EndsWith("); " + sawPress(33, 0, 12))));
        EXPECT_THAT(lines[1], EndsWith("); " + sawPress(33, 0, 30)));
        EXPECT_THAT(lines[2], EndsWith("); " + sawPress(33, 5, 10)));
        EXPECT_THAT(lines[3], StartsWith("3 sent, 3 ok, 0 failed; median round trip "));
        EXPECT_EQ(lines[4], "3 presses seen; median latency 12.0 ms");
    }
}

TEST_F(VantrelctlTest, ObserveFailsWhenATriggerSawNoPressWithinTheWindow) {
    ObservedSteamVR steamVr;
    steamVr.options.onPause = [&](int pause) {
        // Pause 1 is the first wait of trigger 1. Nothing is queued later, so trigger 2 has no
        // press to find.
        if (pause == 1) {
            steamVr.runtime->queueButtonEvent(kPress, 0, 33, 0.0F);  // 10 ms after trigger 1
        }
    };

    const CtlRun run =
        ctl({"trigger", "--count", "2", "--interval", "0", "--observe", "--observe-ms", "50"},
            steamVr.options);

    // Both requests succeeded, yet the command fails: with --observe a trigger without a press
    // counts as a failure.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "vantrelctl: 1 of 2 triggers saw no press\n");
    const auto lines = run.outLines();
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_THAT(lines[0], EndsWith("); " + sawPress(33, 0, 10)));
    EXPECT_THAT(lines[1], EndsWith("); SteamVR saw no button press within 50 ms of the trigger"));
    // The median is taken over the presses seen. The trigger without one does not enter it, so a
    // single press gives its own latency.
    EXPECT_EQ(lines[3], "1 presses seen; median latency 10.0 ms");
    // Trigger 2 waited out its window: 6 reads of 10 ms until more than 50 ms had passed.
    EXPECT_EQ(run.pauses, 1 + 1 + 6);
}

TEST_F(VantrelctlTest, ObserveWatchesOnlyTriggersThatWentOutAndStopsOnCtrlC) {
    ObservedSteamVR steamVr;
    sim_->setStatusFault("POST", "/debug/trigger", 404);
    const CtlRun failing = ctl({"--json", "trigger", "--observe"}, steamVr.options);
    EXPECT_EQ(failing.code, 1);
    // A trigger that was refused is not waited for; a wait would have paused at least once.
    EXPECT_EQ(failing.pauses, 0);
    const Json result = onlyObject(failing);
    EXPECT_EQ(result["pressesSeen"], 0);
    // With no press there is nothing to take a median of, so the value is null rather than 0,
    // which would read as an instant press.
    EXPECT_TRUE(result["medianLatencyMs"].is_null());
    EXPECT_TRUE(result["triggers"][0]["press"].is_null());

    // Without this the second run would be refused as well and would not get as far as waiting.
    sim_->clearFaults();
    // The stop falls into the wait for trigger 1: three pauses go by without a press, and the next
    // one reports the stop.
    steamVr.options.pausesAllowed = 3;
    const CtlRun stopped = ctl({"trigger", "--count", "5", "--observe"}, steamVr.options);
    // Unlike a plain series ended by Ctrl-C, this one fails, because the trigger that was sent had
    // no press seen for it.
    EXPECT_EQ(stopped.code, 1);
    EXPECT_EQ(sim_->triggerCount(), 1u);
    EXPECT_THAT(stopped.out, HasSubstr("); stopped before SteamVR saw a press\n"));
    EXPECT_THAT(stopped.out, HasSubstr("0 presses seen; median latency n/a (none seen)\n"));
    EXPECT_EQ(stopped.err, "vantrelctl: 1 of 1 triggers saw no press\n");
}

TEST_F(VantrelctlTest, ObserveWithoutSteamVRSendsNothing) {
    struct Case {
        const char* name;
        bool installed;
        std::string err;
    };
    const Case cases[] = {
        {"not installed", false, "vantrelctl: SteamVR: OpenVR runtime is not installed\n"},
        {"not running", true,
         "vantrelctl: SteamVR: Failed to initialize OpenVR: Not running (110)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedSteamVR steamVr;
        steamVr.runtime->setRuntimeInstalled(c.installed);
        // The error is set in both cases. That the first one still reports "not installed" shows
        // that installation is checked before OpenVR is initialized.
        steamVr.runtime->setInitError(110, "Not running (110)");
        const CtlRun run = ctl({"--json", "trigger", "--observe"}, steamVr.options);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // SteamVR is opened before the driver is contacted, so a trigger that could not be observed is
    // not sent either.
    EXPECT_EQ(sim_->totalRequestCount(), 0u);
}

TEST_F(VantrelctlTest, ObserveInABuildWithoutOpenVRIsUnavailable) {
    const std::string expected =
        "vantrelctl: built without OpenVR support: --observe is not available\n";
    CtlRunOptions absent;
    // Puts in the runtime of a build without the SDK, so this half of the test runs in any build.
    absent.vr.makeRuntime = [] { return std::make_shared<steamvr::AbsentOpenVRRuntime>(); };
    const CtlRun run = ctl({"trigger", "--observe"}, absent);
    // Exit code 2, as for bad usage: this program cannot do what the option asks, whatever
    // SteamVR's state is.
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");

    // The build's own runtime, as the program uses it.
    if (steamvr::createDefaultOpenVRRuntime()->isBuiltIn()) {
        GTEST_SKIP() << "this build has the OpenVR SDK";
    }
    const CtlRun built = ctl({"trigger", "--observe", "--count", "3"});
    EXPECT_EQ(built.code, 2);
    EXPECT_EQ(built.err, expected);
    EXPECT_EQ(sim_->totalRequestCount(), 0u);
}

// ---- Watching the level ----

TEST_F(VantrelctlTest, LevelWatchUpdatesUntilStoppedOneLinePerUpdateOffATerminal) {
    CtlRunOptions twoPauses;
    // Two pauses give three readings: one before each pause and one after the last. The pause
    // after that reports the stop, and the watch ends with code 0.
    twoPauses.pausesAllowed = 2;
    const CtlRun text = ctl({"level", "--watch"}, twoPauses);
    ASSERT_EQ(text.code, 0) << text.err;
    const auto lines = text.outLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_THAT(line, AllOf(StartsWith("["), HasSubstr(" dBFS  rms ")));
        // The '[' is at index 0 and the 30 cells of '#' or '-' fill 1 to 30, so the first other
        // character has to be at 31, however loud the reading is.
        EXPECT_EQ(line.find_first_not_of("#-", 1), 31u) << line;
    }

    const CtlRun json = ctl({"--json", "level", "--watch"}, twoPauses);
    ASSERT_EQ(json.code, 0);
    ASSERT_EQ(json.outLines().size(), 3u);
    for (const std::string& line : json.outLines()) {
        EXPECT_EQ(keysOf(Json::parse(line)), (std::vector<std::string>{"rmsNormalized", "dbfs"}));
    }

    // On a terminal the line is rewritten in place and ended once.
    twoPauses.terminal = true;
    const CtlRun terminal = ctl({"level", "--watch"}, twoPauses);
    // One carriage return per reading and a single newline at the end, so that the shell's prompt
    // starts on a line of its own.
    EXPECT_EQ(std::count(terminal.out.begin(), terminal.out.end(), '\r'), 3);
    EXPECT_EQ(std::count(terminal.out.begin(), terminal.out.end(), '\n'), 1);
    EXPECT_EQ(terminal.out.back(), '\n');

    // Without --watch: one reading, no pause.
    const CtlRun once = ctl({"level"}, twoPauses);
    // Pauses were allowed, so a count of 0 shows that the command did not try to go on.
    EXPECT_EQ(once.pauses, 0);
}

TEST_F(VantrelctlTest, AWatchEndsWithTheFailureWhenTheDriverGoesAway) {
    CtlRunOptions stopDriver;
    stopDriver.pausesAllowed = 10;
    // The driver stops during the first pause, so one reading is printed and the second one fails.
    // The limit of 10 is not reached, so it is the failure that ends the watch.
    stopDriver.onPause = [&](int) { sim_->stop(); };
    const CtlRun run = ctl({"level", "--watch"}, stopDriver);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.outLines().size(), 1u);
    // The text names the request that failed, not the scan's "not listening" error, since the
    // connection had been made before.
    EXPECT_EQ(run.err, "vantrelctl: GET /telemetry/level failed\n");
}

// ---- check ----

TEST_F(VantrelctlTest, CheckPassesEveryReadOfAWorkingDriver) {
    const CtlRun run = ctl({"check"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> expected = {
        "PASS  connect",       "PASS  status", "PASS  health",   "PASS  state",
        "PASS  devices",       "PASS  level",  "PASS  settings", "PASS  training progress",
        "8 of 8 checks passed"};
    // Comparing the whole list fixes the order of the checks too, with connect first and the count
    // at the end.
    EXPECT_EQ(run.outLines(), expected);
}

TEST_F(VantrelctlTest, CheckNamesEachFailingReadWithTheClientsText) {
    // Two different codes: both are reported with the same "failed" text below, without the code.
    sim_->setStatusFault("GET", "/state", 500);
    sim_->setStatusFault("GET", "/settings", 503);
    const CtlRun run = ctl({"--json", "check"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "vantrelctl: 2 of 8 checks failed\n");
    const Json result = onlyObject(run);
    EXPECT_EQ(result["passed"], false);
    for (const Json& check : result["checks"]) {
        SCOPED_TRACE(check.dump());
        const std::string name = check["name"];
        if (name == "state" || name == "settings") {
            EXPECT_EQ(check["passed"], false);
            // For these two checks the name is also the route's path, so the expected text can be
            // built from it.
            EXPECT_EQ(check["error"], "GET /" + name + " failed");
        } else {
            EXPECT_EQ(check["passed"], true);
            EXPECT_TRUE(check["error"].is_null());
        }
    }
    // A failing check does not stop the ones after it: the full set is reported, and the loop
    // above would also pass on a shorter list.
    EXPECT_EQ(result["checks"].size(), 8u);
}

// ---- No driver, and bad usage ----

TEST(VantrelctlNoDriver, EveryCommandFailsWithTheClientsTextAndExitOne) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string error;
    };
    // Two kinds of text occur. Some commands report what the scan found, others name their own
    // request followed by "not connected"; for example, settings set is of the first kind and
    // settings put of the second.
    const Case cases[] = {
        {"connect", {"connect"}, kNotListeningError},
        {"status", {"status"}, kNotListeningError},
        {"health", {"health"}, kNotListeningError},
        {"detection", {"detection"}, kNotListeningError},
        {"state", {"state"}, kNotListeningError},
        {"devices", {"devices"}, kNotListeningError},
        {"level --watch", {"level", "--watch"}, kNotListeningError},
        {"settings get", {"settings", "get"}, kNotListeningError},
        {"settings set", {"settings", "set", "version=2"}, kNotListeningError},
        {"settings put", {"settings", "put", "-"}, "PUT /settings: not connected"},
        {"clear-error", {"clear-error"}, "POST /state/clear-error: not connected"},
        {"training start", {"training", "start"}, "POST /training/start: not connected"},
        {"training progress --watch", {"training", "progress", "--watch"}, kNotListeningError},
        {"training recompute",
         {"training", "recompute", "0.5"},
         "POST /training/recompute: not connected"},
        {"training finalize",
         {"training", "finalize", "--confirm"},
         "POST /training/finalize: not connected"},
        {"training cancel", {"training", "cancel"}, "POST /training/cancel: not connected"},
        {"trigger", {"trigger"}, kNotListeningError},
    };
    const std::string dead = deadPorts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--ports", dead, "--json"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        CtlRunOptions options;
        // An empty object is an acceptable document, so settings put gets past parsing and fails
        // on the connection as intended. The same input is given to the other commands too.
        options.input = "{}";
        const CtlRun run = runCtl(args, options);
        EXPECT_EQ(run.code, 1);
        // Compared whole, so the message has to be the one line on standard error, with no second
        // report of the same failure.
        EXPECT_EQ(run.err, "vantrelctl: " + c.error + "\n");
    }
    const CtlRun check = runCtl({"--ports", dead, "check"});
    EXPECT_EQ(check.code, 1);
    // check prints the failure as a result line on standard output, and the failed connect comes
    // first.
    EXPECT_EQ(check.outLines().front(), std::string("FAIL  connect: ") + kNotListeningError);
}

TEST(VantrelctlDetection, FailsWhenTheDriverIsFoundButItsHealthCannotBeRead) {
    // The scan takes any 200; the flag itself is not a boolean.
    const int port = takePort();
    CannedServer driver(port);
    ASSERT_TRUE(driver.running());
    // The status 200 lets the scan accept this server, while the text "yes" where a boolean
    // belongs makes the record unreadable. The command has to fail then, not take the value for
    // true or false.
    driver.reply("GET", "/health", 200, R"({"driver_detection_active": "yes"})");
    const CtlRun run = runCtl({"--ports", std::to_string(port), "detection"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vantrelctl: GET /health parse: ", 0), 0u) << run.err;

    // With a proper boolean on the same server the command succeeds, which shows that the failure
    // above came from the value and not from the set-up.
    driver.reply("GET", "/health", 200, R"({"driver_detection_active": true})");
    const CtlRun active = runCtl({"--ports", std::to_string(port), "--json", "detection"});
    EXPECT_EQ(active.code, 0) << active.err;
    EXPECT_EQ(active.out, "{\"detectionActive\":true}\n");
}

TEST_F(VantrelctlTest, BadUsageExitsTwoSayingWhatWasWrongAndSendsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string errorPart;
    };
    // Some values sit just past a limit: 4294967296 is 2 to the power of 32, and 1e99 is finite as
    // a double but too large for a float, so it is refused as not finite.
    const Case cases[] = {
        {"no subcommand", {}, "A subcommand is required"},
        {"misspelt command", {"stauts"}, "unknown command 'stauts'"},
        {"unknown training command", {"training", "begin"}, "unknown command 'begin'"},
        {"port range backwards",
         {"--ports", "27025-27015", "status"},
         "'27025-27015' is not a port range"},
        {"port range from 0", {"--ports", "0-10", "status"}, "is not a port range"},
        {"extra argument", {"status", "extra"}, "extra"},
        {"misspelt setting",
         {"settings", "set", "detection.sensitivty=0.5"},
         "unknown setting 'detection.sensitivty'"},
        {"sensitivity not a number",
         {"settings", "set", "detection.sensitivity=high"},
         "bad value 'high' for detection.sensitivity: expected a finite number"},
        {"fftSize a fraction",
         {"settings", "set", "detection.fftSize=2048.5"},
         "expected a 32-bit integer"},
        {"fftSize beyond 32 bits",
         {"settings", "set", "detection.fftSize=4294967296"},
         "expected a 32-bit integer"},
        {"flag neither true nor false",
         {"settings", "set", "steamvr.dashboardClickEnabled=yes"},
         "expected true or false"},
        {"assignment without a value",
         {"settings", "set", "version"},
         "'version' is not KEY=VALUE"},
        {"no assignment", {"settings", "set"}, "KEY=VALUE is required"},
        {"recompute sensitivity not finite",
         {"training", "recompute", "1e99"},
         "'1e99' is not a finite number"},
        {"finalize without confirm or discard",
         {"training", "finalize"},
         "Exactly 1 option from [--confirm,--discard]"},
        {"finalize with both confirm and discard",
         {"training", "finalize", "--confirm", "--discard"},
         "2 were given"},
        {"threshold not a number",
         {"training", "finalize", "--confirm", "--threshold", "x"},
         "'x' is not a finite number"},
        {"count 0", {"trigger", "--count", "0"}, "--count"},
        {"negative interval", {"trigger", "--interval", "-5"}, "--interval"},
        {"observe time without observe",
         {"trigger", "--observe-ms", "500"},
         "--observe-ms requires --observe"},
        {"observe time 0", {"trigger", "--observe", "--observe-ms", "0"}, "--observe-ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A working driver is running, so a request made in spite of the bad usage would succeed
        // and show in the count at the end.
        const CtlRun run = ctl(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err.rfind("vantrelctl: ", 0), 0u) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.errorPart)) << run.err;
        // The message goes to standard error alone, so a script reading the output does not take
        // it for a result.
        EXPECT_EQ(run.out, "");
    }
    // Checked once after the loop: a single request from any of the cases would make it non-zero.
    EXPECT_EQ(sim_->totalRequestCount(), 0u);
}

TEST(VantrelctlHelp, EveryCommandHasHelp) {
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"connect"},
        {"status"},
        {"health"},
        {"detection"},
        {"state"},
        {"devices"},
        {"level"},
        {"settings"},
        {"settings", "get"},
        {"settings", "put"},
        {"settings", "set"},
        {"clear-error"},
        {"training"},
        {"training", "start"},
        {"training", "progress"},
        {"training", "recompute"},
        {"training", "finalize"},
        {"training", "cancel"},
        {"trigger"},
        {"check"},
    };
    // Taken by value because --help is appended to it below.
    for (std::vector<std::string> command : commands) {
        std::string usage = "Usage: vantrelctl";
        for (const std::string& word : command) {
            usage += " " + word;
        }
        SCOPED_TRACE(usage);
        // Added after the usage text is built, so the text holds the command's words alone. No
        // ports are given, and help works without a driver.
        command.push_back("--help");
        const CtlRun run = runCtl(command);
        // --help wins over missing parts: "training" without a subcommand and "training recompute"
        // without its value would otherwise be bad usage with exit code 2.
        EXPECT_EQ(run.code, 0);
        // The blank after the last word asks for something to follow the command in the usage
        // line, so a longer word that starts the same does not match.
        EXPECT_THAT(run.out, HasSubstr(usage + " ")) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace vantrel::test
