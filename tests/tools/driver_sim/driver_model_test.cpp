// The substitute driver's model: what each route answers and how the state moves, without a
// server or a socket.
#include "tools/driver_sim/driver_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "common/json_text.h"
#include "common/time_text.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;

// Compared as exact text, so key order and number form count: nlohmann::json keeps object keys
// sorted by name, and the sensitivity is 0.7f widened to double, which prints as
// 0.699999988079071. The same text is also sent as a request body, so it has to stay a valid
// settings document.
constexpr const char* kDefaultSettings =
    R"({"audio":{"bufferSizeMs":10},"detection":{"cooldownMs":300,"fftSize":2048,)"
    R"("minDurationMs":300,"sensitivity":0.699999988079071},"shownTrayNotification":false,)"
    R"("steamvr":{"customActionBinding":"","dashboardClickEnabled":true},)"
    R"("training":{"dataFile":"training_data.bin"},"version":1})";

// Training is paced by hand (collectSamples) unless a test sets a rate.
StartState handPaced() {
    // With a rate of 0 no sample arrives through elapsed time, so the sample counts the tests
    // check depend only on their own collectSamples calls and not on how fast the machine runs.
    StartState start;
    start.samplesPerSecond = 0;
    return start;
}

class ModelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each TEST_F, so every test starts from default settings,
    // no triggers and no training run. Nothing a test stores or starts reaches the next one.
    DriverModel model_{handPaced()};
};

// The reply's body as the server sends it.
std::string bodyText(const ModelReply& reply) {
    return common::jsonText(reply.body);
}

// Checks the status and just the listed keys; further keys in the body are ignored, and
// json::object() therefore checks the status alone. A key missing from the body reads as null, so
// it fails against any expected value that is not null. The body must be a JSON object, since
// value() throws on other types.
void expectReply(const ModelReply& reply, int status, const json& keys) {
    EXPECT_EQ(reply.status, status) << reply.body;
    for (const auto& [key, value] : keys.items()) {
        EXPECT_EQ(reply.body.value(key, json()), value) << key << " in " << reply.body;
    }
}

// ---- Routes -------------------------------------------------------------------------------

TEST_F(ModelTest, QueriesAnswerWithTheKeysAndTypesTheClientReads) {
    // Audio is on and no run is active in a fresh model, so detection is reported as active and
    // training as not. The health, state and device replies have to agree on this one situation.
    const json health = model_.health().body;
    EXPECT_EQ(health["driver_detection_active"], true);
    EXPECT_EQ(health["driver_training_active"], false);
    EXPECT_EQ(health["driver_audio_enabled"], true);
    EXPECT_TRUE(health["driver_version"].is_string());

    EXPECT_EQ(model_.status().status, 200);

    const json state = model_.state().body;
    EXPECT_EQ(state["driver_loaded"], true);
    EXPECT_EQ(state["steamvr_running"], true);
    EXPECT_EQ(state["detection_state"], "listening");
    EXPECT_FALSE(state.contains("last_trigger_at"));  // a UTC text once triggered, never null
    EXPECT_TRUE(state["last_error"].is_null());
    EXPECT_EQ(state["audio_device_state"], "ok");

    const json devices = model_.devices().body;
    ASSERT_TRUE(devices["devices"].is_array());
    ASSERT_FALSE(devices["devices"].empty());
    // Counts the devices flagged as default: exactly one must be, and its id must be the one the
    // state reply names as the audio device. Zero or two flags would leave a reader of the list
    // unable to tell which device is in use.
    int defaults = 0;
    for (const auto& device : devices["devices"]) {
        EXPECT_TRUE(device["id"].is_string() && device["name"].is_string());
        defaults += device["isDefault"].get<bool>() ? 1 : 0;
        if (device["isDefault"].get<bool>()) {
            EXPECT_EQ(device["id"], state["audio_device_id"]);
        }
    }
    EXPECT_EQ(defaults, 1);

    const json level = model_.level().body;
    ASSERT_TRUE(level["rms_normalized"].is_number() && level["dbfs"].is_number());
    // Strictly above zero, because audio is enabled here; exactly 0.0 is what the model reports
    // with audio disabled. The decibel value is bounded by the floor of -60 and full scale at 0.
    EXPECT_GT(level["rms_normalized"].get<double>(), 0.0);
    EXPECT_LE(level["rms_normalized"].get<double>(), 1.0);
    EXPECT_GE(level["dbfs"].get<double>(), -60.0);
    EXPECT_LE(level["dbfs"].get<double>(), 0.0);
}

// One switch has to show in three replies at once. Detection goes inactive together with audio,
// and the level drops to its floor: an amplitude of 0 has no finite decibel value, so -60.0 is
// expected in its place.
TEST_F(ModelTest, DisabledAudioShowsInHealthStateAndLevel) {
    model_.setAudioEnabled(false);
    EXPECT_EQ(model_.health().body["driver_audio_enabled"], false);
    EXPECT_EQ(model_.health().body["driver_detection_active"], false);
    EXPECT_EQ(model_.state().body["audio_device_state"], "disabled");
    const json level = model_.level().body;
    EXPECT_EQ(level["rms_normalized"], 0.0);
    EXPECT_EQ(level["dbfs"], -60.0);
}

TEST_F(ModelTest, TriggerCountsAndStampsTheUtcSecond) {
    // Bracket with the clock the substitute stamps from: std::time() reads a coarse clock
    // that can lag a tick behind it.
    const auto now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    // Both ends of the bracket are whole seconds, as is the stamp. Against finer time points the
    // test could fail wrongly: a trigger at 5.9 s is stamped 5, which lies before a start taken at
    // 5.8 s.
    const std::time_t before = now();
    expectReply(model_.trigger(), 200, {{"trigger_count", 1}});
    expectReply(model_.trigger(), 200, {{"trigger_count", 2}});
    const std::time_t after = now();

    EXPECT_EQ(model_.triggerCount(), 2u);
    const std::string stamp = model_.state().body["last_trigger_at"].get<std::string>();
    // The driver's UTC form, whole: 20 characters ending in Z.
    EXPECT_EQ(stamp.size(), 20u) << stamp;
    // The parse result is optional, so the ASSERT has to come before it is dereferenced; an EXPECT
    // would carry on and read an empty value. The same holds for lastTriggerAt() further down.
    const auto stamped = common::parseUtcTimestampText(stamp);
    ASSERT_TRUE(stamped) << stamp;
    const std::time_t at = std::chrono::system_clock::to_time_t(*stamped);
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    // The accessor and the state reply must tell of the same trigger. They are compared as whole
    // seconds because the text form carries no fraction.
    ASSERT_TRUE(model_.lastTriggerAt());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*model_.lastTriggerAt()), at);
}

// Builds its own model instead of using the fixture, since the error has to be present from the
// start. The one error shows in both the state and the training progress. Clearing twice is no
// failure: the second call still answers 200, with "cleared" false because nothing was left to
// clear.
TEST(ModelClearError, ClearsTheErrorTheDriverReports) {
    StartState start = handPaced();
    start.lastError = "audio device lost";
    DriverModel model(start);

    EXPECT_EQ(model.state().body["last_error"], "audio device lost");
    EXPECT_EQ(model.trainingProgress().body["last_error"], "audio device lost");
    expectReply(model.clearError(), 200, {{"cleared", true}});
    EXPECT_TRUE(model.state().body["last_error"].is_null());
    EXPECT_FALSE(model.lastError());
    expectReply(model.clearError(), 200, {{"cleared", false}});
}

// ---- Settings -----------------------------------------------------------------------------

TEST_F(ModelTest, SettingsStartAsTheDefaultDocument) {
    // The reply body and the document accessor are both held to the same text, so the route cannot
    // add, drop or reorder anything relative to what the model holds.
    const ModelReply reply = model_.settings();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(bodyText(reply), kDefaultSettings);
    EXPECT_EQ(common::jsonText(model_.settingsDocument()), kDefaultSettings);
}

TEST_F(ModelTest, PutStoresTheNormalisedDocument) {
    // Unknown members go, missing sections take their defaults, the sensitivity is kept as
    // the driver's float.
    expectReply(model_.putSettings(R"({"version":2,"extra":1,
        "detection":{"sensitivity":0.3,"fftSize":4096,"minDurationMs":50,"cooldownMs":1,"x":[]},
        "steamvr":{"customActionBinding":"/actions/main/in/tap"},
        "shownTrayNotification":true})"),
                200, json::object());
    // Reads the settings back through the route instead of trusting the PUT reply, so the checks
    // below cover what was really stored.
    const json stored = model_.settings().body;
    EXPECT_EQ(stored["version"], 2);
    EXPECT_FALSE(stored.contains("extra"));
    EXPECT_FALSE(stored["detection"].contains("x"));
    // The nearest float to 0.3 is about 0.3000000119 once widened, so comparing with the double
    // 0.3 would fail. The cast repeats the narrowing that the stored value went through.
    EXPECT_EQ(stored["detection"]["sensitivity"], static_cast<double>(0.3f));
    EXPECT_EQ(stored["detection"]["fftSize"], 4096);
    EXPECT_EQ(stored["audio"]["bufferSizeMs"], 10);
    EXPECT_EQ(stored["steamvr"]["customActionBinding"], "/actions/main/in/tap");
    EXPECT_EQ(stored["steamvr"]["dashboardClickEnabled"], true);
    EXPECT_EQ(stored["training"]["dataFile"], "training_data.bin");
    EXPECT_EQ(stored["shownTrayNotification"], true);

    // Sending the default text restores it character for character, including version 1 in place
    // of 2 and the empty binding. This also shows that normalising is stable: 0.699999988079071
    // narrows to 0.7f and widens to the same number again.
    expectReply(model_.putSettings(kDefaultSettings), 200, json::object());
    EXPECT_EQ(bodyText(model_.settings()), kDefaultSettings);
}

// One refused request and the 400 it must produce, used for both the settings and the training
// actions. The field is matched whole, the reason only by a fragment, so the wording around it may
// change. The body is a std::string because one case is put together at run time.
struct Refusal {
    const char* name;
    std::string body;
    const char* field;
    const char* reason;  // a part of the reason
};

TEST_F(ModelTest, PutRefusesBadValuesNamingTheFieldAndKeepsTheSettings) {
    // 300 characters is past the limit of 256 that the refusal for an overlong binding has to
    // name.
    const std::string longText(300, 'a');
    // Nested fields are named by dotted path, and "body" stands for a request that cannot be taken
    // as a whole. Some cases sit on a type boundary: 1024.0 is refused as a float though its value
    // is whole, while 18446744073709551615 (2^64 - 1) is an integer that would turn into -1 if
    // read as signed 64-bit, so it must fail on range. 1e400 fits no double and already fails in
    // the parser. 64 and 65536 are powers of two, yet are refused with that same reason for their
    // size.
    const Refusal cases[] = {
        {"version missing", R"({"audio":{}})", "version", "is required"},
        {"version text", R"({"version":"1"})", "version", "integer"},
        {"version fraction", R"({"version":1.5})", "version", "integer"},
        {"version boolean", R"({"version":true})", "version", "integer"},
        {"version zero", R"({"version":0})", "version", "between"},
        {"buffer zero", R"({"version":1,"audio":{"bufferSizeMs":0}})", "audio.bufferSizeMs",
         "between 1 and"},
        {"buffer huge float", R"({"version":1,"audio":{"bufferSizeMs":1e300}})",
         "audio.bufferSizeMs", "integer"},
        {"buffer beyond 64 bits", R"({"version":1,"audio":{"bufferSizeMs":18446744073709551615}})",
         "audio.bufferSizeMs", "between"},
        {"sensitivity above 1", R"({"version":1,"detection":{"sensitivity":1.5}})",
         "detection.sensitivity", "between 0 and 1"},
        {"sensitivity negative", R"({"version":1,"detection":{"sensitivity":-0.1}})",
         "detection.sensitivity", "between 0 and 1"},
        {"sensitivity text", R"({"version":1,"detection":{"sensitivity":"0.5"}})",
         "detection.sensitivity", "number"},
        {"sensitivity boolean", R"({"version":1,"detection":{"sensitivity":true}})",
         "detection.sensitivity", "number"},
        {"sensitivity null", R"({"version":1,"detection":{"sensitivity":null}})",
         "detection.sensitivity", "number"},
        {"fft not a power of two", R"({"version":1,"detection":{"fftSize":1000}})",
         "detection.fftSize", "power of two"},
        {"fft too small", R"({"version":1,"detection":{"fftSize":64}})", "detection.fftSize",
         "power of two"},
        {"fft too large", R"({"version":1,"detection":{"fftSize":65536}})", "detection.fftSize",
         "power of two"},
        {"fft as float", R"({"version":1,"detection":{"fftSize":1024.0}})", "detection.fftSize",
         "integer"},
        {"min duration zero", R"({"version":1,"detection":{"minDurationMs":0}})",
         "detection.minDurationMs", "between"},
        {"cooldown negative", R"({"version":1,"detection":{"cooldownMs":-5}})",
         "detection.cooldownMs", "between"},
        {"section not an object", R"({"version":1,"audio":5})", "audio", "object"},
        {"click as number", R"({"version":1,"steamvr":{"dashboardClickEnabled":0}})",
         "steamvr.dashboardClickEnabled", "true or false"},
        {"binding null", R"({"version":1,"steamvr":{"customActionBinding":null}})",
         "steamvr.customActionBinding", "string"},
        {"binding too long",
         R"({"version":1,"steamvr":{"customActionBinding":")" + longText + R"("}})",
         "steamvr.customActionBinding", "at most 256"},
        {"data file in a parent folder", R"({"version":1,"training":{"dataFile":"../x.bin"}})",
         "training.dataFile", "plain file name"},
        {"data file with a drive", R"({"version":1,"training":{"dataFile":"C:x.bin"}})",
         "training.dataFile", "plain file name"},
        {"data file empty", R"({"version":1,"training":{"dataFile":""}})", "training.dataFile",
         "plain file name"},
        {"tray flag as text", R"({"version":1,"shownTrayNotification":"yes"})",
         "shownTrayNotification", "true or false"},
        {"first bad field wins",
         R"({"version":1,"audio":{"bufferSizeMs":0},"shownTrayNotification":1})",
         "audio.bufferSizeMs", "between"},
        {"top level array", "[1]", "body", "JSON object"},
        {"not JSON", "{version:1}", "body", "not valid JSON"},
        {"empty body", "", "body", "empty"},
        {"number beyond a double", R"({"version":1,"detection":{"sensitivity":1e400}})", "body",
         "not valid JSON"},
        {"invalid UTF-8", "{\"version\":1,\"training\":{\"dataFile\":\"\xff\"}}", "body",
         "not valid JSON"},
    };
    // All cases run against the same model, one after another. That works only because a refusal
    // changes nothing; a case that was wrongly accepted also shows in the check after the loop.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelReply reply = model_.putSettings(c.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body.value("field", ""), c.field);
        // A missing reason reads as an empty string, in which no fragment is found, so leaving the
        // reason out fails here too.
        EXPECT_NE(reply.body.value("reason", "").find(c.reason), std::string::npos) << reply.body;
    }
    // Several bodies carry a valid version next to the bad field. Comparing the whole document
    // after the loop catches a model that stores the good fields before it reaches the bad one.
    EXPECT_EQ(common::jsonText(model_.settingsDocument()), kDefaultSettings);
}

// ---- Training -----------------------------------------------------------------------------

TEST_F(ModelTest, TrainingRunCollectsOffersAPreviewAndAdoptsTheSensitivity) {
    // The run is followed through its whole cycle: idle, collecting, ready, then idle again after
    // finalize. While it lasts, the health reply shows training as active and the detection state
    // reads "training" instead of "listening".
    expectReply(model_.trainingStart(), 200, {{"state", "collecting"}});
    EXPECT_EQ(model_.health().body["driver_training_active"], true);
    EXPECT_EQ(model_.state().body["detection_state"], "training");

    json progress = model_.trainingProgress().body;
    EXPECT_EQ(progress["state"], "collecting");
    EXPECT_EQ(progress["samples_collected"], 0);
    EXPECT_EQ(progress["target"], 100);
    // Before there are enough samples the key is absent, not null, so a reader must test for its
    // presence.
    EXPECT_FALSE(progress.contains("thresholds_preview"));

    // Exactly the minimum is enough for a preview. The test for 409 replies uses one sample fewer
    // and is refused, so the two together pin the limit from both sides.
    model_.collectSamples(kPreviewMinSamples);
    progress = model_.trainingProgress().body;
    EXPECT_EQ(progress["state"], "collecting");
    const json preview = progress["thresholds_preview"];
    // Nothing has been recomputed yet, so the preview starts from the sensitivity in the current
    // settings, the default 0.7 kept as a float.
    EXPECT_EQ(preview["sensitivity"], static_cast<double>(0.7f));
    EXPECT_GT(preview["energy_threshold"].get<double>(), 0.0);
    EXPECT_TRUE(preview["spectral_profile_summary"]["mean"].is_number());
    EXPECT_TRUE(preview["spectral_profile_summary"]["stddev"].is_number());
    EXPECT_EQ(preview["spectral_profile_summary"]["size"], 1024);  // fftSize / 2

    // Far more than the run still needs: the count must stop at the target of 100 instead of going
    // past it, and reaching the target is what turns the state to "ready".
    model_.collectSamples(1000);
    progress = model_.trainingProgress().body;
    EXPECT_EQ(progress["state"], "ready");
    EXPECT_EQ(progress["samples_collected"], 100);

    // Finalize is accepted now that the run is ready. The sensitivity sent with it replaces the
    // stored 0.7 in the settings, the energy threshold is kept as adopted, and the run ends.
    expectReply(model_.trainingFinalize(R"({"confirm":true,"sensitivity":0.4})"), 200,
                {{"applied", true}});
    EXPECT_EQ(model_.settingsDocument()["detection"]["sensitivity"], static_cast<double>(0.4f));
    EXPECT_TRUE(model_.adoptedEnergyThreshold());
    EXPECT_EQ(model_.trainingProgress().body["state"], "idle");
    EXPECT_EQ(model_.health().body["driver_training_active"], false);
}

// A higher sensitivity has to give a lower energy threshold, so that quieter sounds count; hence
// the value for 0.9 must lie below the one for 0.1. Recompute is allowed while the run is still
// collecting, here with 20 of 100 samples.
TEST_F(ModelTest, RecomputeMovesThePreviewWithTheSensitivity) {
    model_.trainingStart();
    model_.collectSamples(20);
    const json low = model_.trainingRecompute(R"({"sensitivity":0.1})").body;
    const json high = model_.trainingRecompute(R"({"sensitivity":0.9})").body;
    EXPECT_EQ(high["thresholds_preview"]["sensitivity"], static_cast<double>(0.9f));
    EXPECT_LT(high["thresholds_preview"]["energy_threshold"].get<double>(),
              low["thresholds_preview"]["energy_threshold"].get<double>());
    // The progress reply keeps the preview of the last recompute. Comparing the whole object is
    // reliable because no sample arrives between the two calls.
    EXPECT_EQ(model_.trainingProgress().body["thresholds_preview"], high["thresholds_preview"]);
}

// The run is complete and the body valid, so "confirm" alone decides. The 0.2 sent along must not
// reach the settings, and the run ends all the same without an adopted threshold.
TEST_F(ModelTest, FinalizeWithoutConfirmDiscardsTheRun) {
    model_.trainingStart();
    model_.collectSamples(100);
    expectReply(model_.trainingFinalize(R"({"confirm":false,"sensitivity":0.2})"), 200,
                {{"applied", false}});
    EXPECT_EQ(common::jsonText(model_.settingsDocument()), kDefaultSettings);
    EXPECT_EQ(model_.trainingState(), "idle");
    EXPECT_FALSE(model_.adoptedEnergyThreshold());
}

TEST_F(ModelTest, CancelEndsAnyRunAndAlwaysAnswers200) {
    // Cancelling with no run is not an error; "cancelled" tells the caller whether there was
    // anything to end.
    expectReply(model_.trainingCancel(), 200, {{"cancelled", false}});
    model_.trainingStart();
    model_.collectSamples(50);
    expectReply(model_.trainingCancel(), 200, {{"cancelled", true}});
    // The 50 samples go with the run, and the start after it must succeed: a cancel that left the
    // run active would make that start answer 409.
    EXPECT_EQ(model_.trainingProgress().body["samples_collected"], 0);
    expectReply(model_.trainingStart(), 200, json::object());
}

TEST_F(ModelTest, ActionsThatDoNotFitTheRunAnswer409WithErrorAndReason) {
    struct Case {
        const char* name;
        // The action is held as a function so that it runs inside the loop, under its SCOPED_TRACE
        // and in the state set up by then. A reply stored in the table would already be made while
        // the table is being built.
        std::function<ModelReply()> act;
        const char* error;
    };
    // The bodies are valid here and in the second table, so the state of the run is the only
    // ground for refusal and 409 cannot be confused with 400.
    const Case whileIdle[] = {
        {"recompute without a run",
         [&] { return model_.trainingRecompute(R"({"sensitivity":0.5})"); }, "no_training_run"},
        {"finalize without a run", [&] { return model_.trainingFinalize(R"({"confirm":true})"); },
         "no_training_run"},
    };
    for (const Case& c : whileIdle) {
        SCOPED_TRACE(c.name);
        expectReply(c.act(), 409, {{"error", c.error}});
    }

    model_.trainingStart();
    // One sample short of a preview: recompute must be refused for lack of samples, and the run is
    // still collecting, which blocks both a second start and a finalize.
    model_.collectSamples(kPreviewMinSamples - 1);
    const Case whileCollecting[] = {
        {"second start", [&] { return model_.trainingStart(); }, "training_active"},
        {"recompute with too few samples",
         [&] { return model_.trainingRecompute(R"({"sensitivity":0.5})"); }, "not_enough_samples"},
        {"finalize while collecting",
         [&] { return model_.trainingFinalize(R"({"confirm":true})"); }, "training_not_ready"},
    };
    for (const Case& c : whileCollecting) {
        SCOPED_TRACE(c.name);
        const ModelReply reply = c.act();
        expectReply(reply, 409, {{"error", c.error}});
        EXPECT_FALSE(reply.body.value("reason", "").empty());
    }
    // None of the refused actions may end or advance the run.
    EXPECT_EQ(model_.trainingState(), "collecting");
}

TEST_F(ModelTest, TrainingActionsRefuseBadValuesWith400FieldAndReason) {
    // A full run is ready for both recompute and finalize, so each refusal below comes from the
    // value sent and not from the state, which would give 409.
    model_.trainingStart();
    model_.collectSamples(100);
    const Refusal cases[] = {
        {"recompute sensitivity missing", "{}", "sensitivity", "is required"},
        {"recompute sensitivity above 1", R"({"sensitivity":2})", "sensitivity", "between"},
        {"recompute sensitivity as text", R"({"sensitivity":"0.5"})", "sensitivity", "number"},
        {"recompute body an array", "[0.5]", "body", "JSON object"},
        {"recompute body empty", "", "body", "empty"},
        {"finalize confirm missing", "{}", "confirm", "is required"},
        {"finalize confirm as text", R"({"confirm":"yes"})", "confirm", "true or false"},
        {"finalize sensitivity negative", R"({"confirm":true,"sensitivity":-1})", "sensitivity",
         "between"},
        {"finalize threshold as text", R"({"confirm":true,"threshold":"x"})", "threshold",
         "number"},
        {"finalize threshold above 1", R"({"confirm":true,"threshold":1.5})", "threshold",
         "between"},
        {"finalize body not JSON", "confirm=true", "body", "not valid JSON"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name picks the route: rfind with position 0 matches only at the start, so names
        // beginning with "recompute" go to recompute and all others to finalize. A new case must
        // be named to fit.
        const ModelReply reply = std::string(c.name).rfind("recompute", 0) == 0
                                     ? model_.trainingRecompute(c.body)
                                     : model_.trainingFinalize(c.body);
        expectReply(reply, 400, {{"field", c.field}});
        EXPECT_NE(reply.body.value("reason", "").find(c.reason), std::string::npos) << reply.body;
    }
    // Some finalize bodies carry a valid "confirm": true beside the bad value. The run must still
    // be ready afterwards, so the caller can correct the value and send it again without
    // collecting anew.
    EXPECT_EQ(model_.trainingState(), "ready");
}

TEST_F(ModelTest, StartWithAudioDisabledIs503AndLeavesADriverError) {
    model_.setAudioEnabled(false);
    const ModelReply reply = model_.trainingStart();
    expectReply(reply, 503, {{"error", "audio_disabled"}});
    EXPECT_FALSE(reply.body.value("reason", "").empty());
    EXPECT_EQ(model_.trainingState(), "idle");
    // The refused start also leaves an error in the progress reply, so a client that only polls
    // progress learns of the failure too. The state stays idle, as no run was opened.
    EXPECT_TRUE(model_.trainingProgress().body["last_error"].is_string());

    // After the error is cleared and audio is back on, a start must work again: the refusal leaves
    // nothing lasting behind.
    model_.clearError();
    model_.setAudioEnabled(true);
    expectReply(model_.trainingStart(), 200, json::object());
}

TEST(ModelTrainingPace, SamplesArriveOverTimeAtTheChosenRate) {
    // Uses a plain StartState with a real rate, since elapsed time is the very thing tested here;
    // the fixture's model would never gain a sample.
    StartState start;
    start.samplesPerSecond = 1000;
    DriverModel model(start);
    model.trainingStart();
    // 100 samples take a tenth of a second; the wait is generous for a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls until the run is ready instead of sleeping for a fixed time, so a fast machine
    // finishes early. If the deadline passes, the loop just ends and the state check after it
    // reports the failure. The steady clock keeps changes to the system time from cutting the wait
    // short.
    while (model.trainingState() != "ready" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(model.trainingState(), "ready");
    // At 1000 samples a second one 20 ms sleep is worth about 20 samples, so the last poll can
    // land well past 100. The count must still equal the target exactly, as it does when samples
    // are added by hand.
    EXPECT_EQ(model.samplesCollected(), kTrainingTarget);
}

}  // namespace
}  // namespace vantrel::sim
