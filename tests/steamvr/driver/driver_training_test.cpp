// Training workflow: the four actions' outcome tables and bodies, and the progress record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/steamvr/driver/client_fixture.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using test::ClientFixture;
using ::testing::StartsWith;

// Pairs an action's path with the call that posts to it, so that one loop can run the same check
// over different actions. The path serves twice: to set the driver's reply and to build the
// expected error text.
struct Action {
    const char* path;
    std::function<TrainingActionResult(IDriverApi&)> call;
};

// These four live at namespace scope because the tables and loops below hold references and
// pointers to them. Their arguments matter little here; what each call sends is checked in
// RequestBodies.
const Action kStart{"/training/start", [](IDriverApi& api) { return api.startTraining(); }};
const Action kFinalize{"/training/finalize", [](IDriverApi& api) {
                           return api.finalizeTraining(true, std::nullopt, std::nullopt);
                       }};
const Action kRecompute{"/training/recompute",
                        [](IDriverApi& api) { return api.recomputeTraining(0.5f); }};
const Action kCancel{"/training/cancel", [](IDriverApi& api) { return api.cancelTraining(); }};

// Builds the full error text of an action: text(kCancel, "HTTP 500") gives "POST /training/cancel:
// HTTP 500". The first piece must be a std::string, since two C strings cannot be joined with +.
std::string text(const Action& action, const std::string& what) {
    return std::string("POST ") + action.path + ": " + what;
}

using DriverTraining = ClientFixture;

TEST_F(DriverTraining, ActionOutcomes) {
    // The three values differ so that the result shows which key was read: error becomes
    // "sensitivity" when it was taken from "field" and "busy" when it was taken from "error".
    // Sending the same body with other statuses shows that it is then ignored.
    constexpr const char* kRejectBody = R"({"field":"sensitivity","error":"busy","reason":"why"})";
    struct Case {
        const char* name;
        // A reference, so the table copies no std::function; it must name an object that outlives
        // the table, as the constants above do.
        const Action& action;
        int status;
        const char* body;
        ActionStatus expected;
        // Holds the rejected field's name after a 400 and the conflict's or the service's error
        // after a 409 or 503, so its meaning depends on the expected status.
        std::optional<std::string> error;
        std::optional<std::string> reason;
        std::string lastError;  // after the action's "POST <path>: "
    };
    // The status alone decides the outcome and the error text; the body can only add the two
    // texts. They are read separately, so {"error":null,"reason":"no audio"} gives no error but
    // keeps the reason. Cancel reads neither for any status listed here.
    const Case cases[] = {
        // 400: the rejected field; cancel has no 400 of its own.
        {"start 400 names the rejected field", kStart, 400, kRejectBody,
         ActionStatus::ValidationRejected, "sensitivity", "why", "400 validation rejected"},
        {"finalize 400 names the rejected field", kFinalize, 400, kRejectBody,
         ActionStatus::ValidationRejected, "sensitivity", "why", "400 validation rejected"},
        {"recompute 400 names the rejected field", kRecompute, 400, kRejectBody,
         ActionStatus::ValidationRejected, "sensitivity", "why", "400 validation rejected"},
        {"cancel 400 is a plain HTTP error", kCancel, 400, kRejectBody, ActionStatus::HttpError,
         std::nullopt, std::nullopt, "HTTP 400"},
        // 409: the conflict's "error"; cancel has no 409 of its own.
        {"start 409 is a conflict", kStart, 409, kRejectBody, ActionStatus::Conflict, "busy", "why",
         "409 conflict"},
        {"finalize 409 is a conflict", kFinalize, 409, kRejectBody, ActionStatus::Conflict, "busy",
         "why", "409 conflict"},
        {"recompute 409 is a conflict", kRecompute, 409, kRejectBody, ActionStatus::Conflict,
         "busy", "why", "409 conflict"},
        {"cancel 409 is a plain HTTP error", kCancel, 409, kRejectBody, ActionStatus::HttpError,
         std::nullopt, std::nullopt, "HTTP 409"},
        // 503: read only by start.
        {"start 503 reads the body", kStart, 503, kRejectBody, ActionStatus::HttpError, "busy",
         "why", "503 service unavailable"},
        {"finalize 503 is a plain HTTP error", kFinalize, 503, kRejectBody, ActionStatus::HttpError,
         std::nullopt, std::nullopt, "HTTP 503"},
        {"recompute 503 is a plain HTTP error", kRecompute, 503, kRejectBody,
         ActionStatus::HttpError, std::nullopt, std::nullopt, "HTTP 503"},
        {"cancel 503 is a plain HTTP error", kCancel, 503, kRejectBody, ActionStatus::HttpError,
         std::nullopt, std::nullopt, "HTTP 503"},
        // Other statuses.
        {"start 500", kStart, 500, kRejectBody, ActionStatus::HttpError, std::nullopt, std::nullopt,
         "HTTP 500"},
        {"finalize 404", kFinalize, 404, kRejectBody, ActionStatus::HttpError, std::nullopt,
         std::nullopt, "HTTP 404"},
        {"cancel 201 is no success", kCancel, 201, "{}", ActionStatus::HttpError, std::nullopt,
         std::nullopt, "HTTP 201"},
        // Unreadable rejection bodies leave the texts empty and the outcome as it is.
        {"recompute 400 with a body that is not JSON", kRecompute, 400, "not json",
         ActionStatus::ValidationRejected, std::nullopt, std::nullopt, "400 validation rejected"},
        {"start 409 with an array", kStart, 409, R"(["busy"])", ActionStatus::Conflict,
         std::nullopt, std::nullopt, "409 conflict"},
        {"start 503 with a null error", kStart, 503, R"({"error":null,"reason":"no audio"})",
         ActionStatus::HttpError, std::nullopt, "no audio", "503 service unavailable"},
        {"finalize 409 with texts of the wrong type", kFinalize, 409, R"({"error":1,"reason":{}})",
         ActionStatus::Conflict, std::nullopt, std::nullopt, "409 conflict"},
    };
    // One connected client serves the whole table, so the isConnected() check in each turn also
    // shows that the rows before it did not drop the connection.
    connectClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver_->reply("POST", c.action.path, c.status, c.body);
        // The call goes through the IDriverApi interface, so the row's action is chosen by the
        // table while the client stays the fixture's.
        const TrainingActionResult result = c.action.call(*api_);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(api_->getLastError(), text(c.action, c.lastError));
        EXPECT_TRUE(api_->isConnected());
    }
}

// The error text is that of the last failure and is not cleared by a success, so callers must look
// at the status first and read the text only when the call failed.
TEST_F(DriverTraining, SuccessLeavesTheEarlierTextAndReadsNoBody) {
    connectClient();
    driver_->reply("POST", "/training/cancel", 500, "{}");
    // Its result is not needed; the call is there to leave a known error text behind for the loop
    // to find.
    api_->cancelTraining();
    // The list holds pointers because an initializer list cannot hold references, and copies of
    // the actions would serve no purpose.
    for (const Action* action : {&kStart, &kFinalize, &kRecompute, &kCancel}) {
        SCOPED_TRACE(action->path);
        // The reply has both texts although it is a 200, so empty members in the result show that
        // the body was not read.
        driver_->reply("POST", action->path, 200, R"({"error":"x","reason":"y"})");
        const TrainingActionResult result = action->call(*api_);
        EXPECT_EQ(result.status, ActionStatus::Ok);
        EXPECT_FALSE(result.error.has_value());
        EXPECT_FALSE(result.reason.has_value());
        EXPECT_EQ(api_->getLastError(), "POST /training/cancel: HTTP 500");
    }
}

// Bodies are compared as exact text, so a change in key order, spacing or number format fails here
// even when the JSON would mean the same.
TEST_F(DriverTraining, RequestBodies) {
    struct Case {
        const char* name;
        const char* path;
        std::function<void(IDriverApi&)> call;
        const char* body;
    };
    // An optional argument that is not given leaves its key out, rather than sending null, while
    // "confirm" is sent even when false. 0.25 and 0.125 are exact in binary and print short; 0.7f
    // is widened to double first, so it prints as 0.699999988079071, the digits that give back
    // that same double.
    const Case cases[] = {
        {"start", "/training/start", [](IDriverApi& api) { api.startTraining(); }, ""},
        {"cancel", "/training/cancel", [](IDriverApi& api) { api.cancelTraining(); }, ""},
        {"finalize, confirm only", "/training/finalize",
         [](IDriverApi& api) { api.finalizeTraining(true, std::nullopt, std::nullopt); },
         R"({"confirm":true})"},
        {"finalize, not confirmed", "/training/finalize",
         [](IDriverApi& api) { api.finalizeTraining(false, std::nullopt, std::nullopt); },
         R"({"confirm":false})"},
        {"finalize, threshold only", "/training/finalize",
         [](IDriverApi& api) { api.finalizeTraining(true, std::nullopt, 0.25f); },
         R"({"confirm":true,"threshold":0.25})"},
        {"finalize, every member", "/training/finalize",
         [](IDriverApi& api) { api.finalizeTraining(true, 0.7f, 0.125f); },
         R"({"confirm":true,"sensitivity":0.699999988079071,"threshold":0.125})"},
        {"recompute", "/training/recompute", [](IDriverApi& api) { api.recomputeTraining(0.5f); },
         R"({"sensitivity":0.5})"},
    };
    // Four rows post to /training/finalize, so the check for exactly one request needs every row
    // to start without the requests of the rows before it.
    forEachWithFreshClient(cases, [&](const Case& c) {
        SCOPED_TRACE(c.name);
        driver_->reply("POST", c.path, 200, "{}");
        c.call(*api_);
        const auto posts = requestsTo("POST", c.path);
        ASSERT_EQ(posts.size(), 1u);
        // The size check above has to be an ASSERT, because indexing an empty list here would be
        // undefined.
        EXPECT_EQ(posts[0].body, c.body);
        EXPECT_EQ(posts[0].contentType, "application/json");
    });
}

TEST_F(DriverTraining, NoResponseKeepsTheConnection) {
    connectClient();
    // The answer comes after the client has given up waiting, so the request fails although the
    // driver was reached; the status is HttpError for that reason and not ConnectionRefused.
    answerTooLate("POST", kRecompute.path, 500ms);
    TrainingActionResult result = kRecompute.call(*api_);
    EXPECT_EQ(result.status, ActionStatus::HttpError);
    EXPECT_EQ(api_->getLastError(), text(kRecompute, "transport error"));
    EXPECT_TRUE(api_->isConnected());

    stopDriver();
    for (const Action* action : {&kStart, &kFinalize, &kRecompute, &kCancel}) {
        SCOPED_TRACE(action->path);
        result = action->call(*api_);
        EXPECT_EQ(result.status, ActionStatus::ConnectionRefused);
        // The text is "transport error" for a late answer and for a refused connection alike, so
        // only the status separates them. putSettings differs here: it says "connection refused".
        EXPECT_EQ(api_->getLastError(), text(*action, "transport error"));
        EXPECT_TRUE(api_->isConnected());
    }
    // The progress query, a GET, clears the flag in the same situation.
    EXPECT_FALSE(api_->getTrainingProgress().has_value());
    EXPECT_EQ(api_->getLastError(), "GET /training/progress failed");
    // This has to stay the last step: once the query has cleared the flag, the loop's check that
    // the client is still connected could not hold.
    EXPECT_FALSE(api_->isConnected());
}

// The client finds no driver, so an action ends before any request of its own. The status equals
// that of a refused connection, and the text "not connected" is what marks this case.
TEST_F(DriverTraining, WithoutADriverNothingIsSent) {
    auto api = clientWithoutDriver();
    for (const Action* action : {&kStart, &kFinalize, &kRecompute, &kCancel}) {
        SCOPED_TRACE(action->path);
        const TrainingActionResult result = action->call(*api);
        EXPECT_EQ(result.status, ActionStatus::ConnectionRefused);
        EXPECT_FALSE(result.error.has_value());
        EXPECT_EQ(api->getLastError(), text(*action, "not connected"));
    }
    EXPECT_FALSE(api->getTrainingProgress().has_value());
    // The progress query reports the text of the failed search for a driver, where the actions
    // replace it with their own.
    EXPECT_EQ(api->getLastError(), test::kNotListeningError);
}

// ---- getTrainingProgress ----

void expectSameProgress(const TrainingProgress& a, const TrainingProgress& b) {
    // Members are compared one at a time so that a failure names the one that differs. The floats
    // are compared exactly, which works because the expected values are floats rounded from the
    // same decimals as the replies.
    EXPECT_EQ(a.samplesCollected, b.samplesCollected);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.lastError, b.lastError);
    // When only one side has a preview, this ASSERT leaves the helper before the other side is
    // dereferenced. It ends this function only; the calling test goes on with its next row.
    ASSERT_EQ(a.thresholdsPreview.has_value(), b.thresholdsPreview.has_value());
    if (a.thresholdsPreview) {
        const ThresholdsPreview& p = *a.thresholdsPreview;
        const ThresholdsPreview& q = *b.thresholdsPreview;
        EXPECT_EQ(p.sensitivity, q.sensitivity);
        EXPECT_EQ(p.energyThreshold, q.energyThreshold);
        EXPECT_EQ(p.spectralProfileSummary.mean, q.spectralProfileSummary.mean);
        EXPECT_EQ(p.spectralProfileSummary.stddev, q.spectralProfileSummary.stddev);
        EXPECT_EQ(p.spectralProfileSummary.size, q.spectralProfileSummary.size);
    }
}

// Starts from the record that an empty object reads as: no samples, a target of 100, state "idle",
// no preview and no error. A row then states only what its body changes.
TrainingProgress progressWith(std::function<void(TrainingProgress&)> change) {
    // The values are matched by position, so reordering the members of TrainingProgress means
    // changing this line too.
    TrainingProgress progress{0, 100, std::nullopt, "idle", std::nullopt};
    change(progress);
    return progress;
}

// Members differ in how strict they are. A "last_error" that is not a string, or a preview that is
// not an object, counts as absent, and a summary that is an array leaves its zeros. A null
// "state", a count given as text or a null energy threshold makes the whole reading fail.
TEST_F(DriverTraining, ProgressReplies) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<TrainingProgress> expected;  // nothing: the reading fails
    };
    // Builds the expected preview, nested summary included, in one call. Members missing from a
    // preview read as 0, so rows pass 0 for whatever their body leaves out.
    const auto preview = [](float sensitivity, float energy, float mean, float stddev,
                            std::uint64_t size) {
        return ThresholdsPreview{sensitivity, energy, {mean, stddev, size}};
    };
    // Fractions are cut toward zero before the range check: 41.9 gives 41 and -0.5 gives 0, while
    // -1.5 gives -1 and fails. The integer -1 instead wraps to 18446744073709551615, the largest
    // 64-bit value. One more than that no longer fits an integer, so it is parsed as floating
    // point and refused. 1e39 fails because a float ends near 3.4e38. True reads as 1 for a float
    // member but fails for a count.
    const Case cases[] = {
        {"empty object", "{}", progressWith([](TrainingProgress&) {})},
        {"every key",
         R"({"samples_collected":42,"target":80,"state":"collecting","last_error":"clip",)"
         R"("thresholds_preview":{"sensitivity":0.5,"energy_threshold":0.02,)"
         R"("spectral_profile_summary":{"mean":1.5,"stddev":0.25,"size":512}}})",
         progressWith([&](TrainingProgress& p) {
             p.samplesCollected = 42;
             p.target = 80;
             p.state = "collecting";
             p.lastError = "clip";
             // The helper compares exactly, so the 0.02 in the body must narrow to the same float
             // as the literal 0.02f.
             p.thresholdsPreview = preview(0.5f, 0.02f, 1.5f, 0.25f, 512);
         })},
        {"empty preview is all zero", R"({"thresholds_preview":{}})",
         progressWith([&](TrainingProgress& p) { p.thresholdsPreview = preview(0, 0, 0, 0, 0); })},
        {"preview null is no preview", R"({"thresholds_preview":null})",
         progressWith([](TrainingProgress&) {})},
        {"preview a number is no preview", R"({"thresholds_preview":3})",
         progressWith([](TrainingProgress&) {})},
        {"summary an array keeps zeros",
         R"({"thresholds_preview":{"sensitivity":0.75,"energy_threshold":2,)"
         R"("spectral_profile_summary":[1,2,3]}})",
         progressWith(
             [&](TrainingProgress& p) { p.thresholdsPreview = preview(0.75f, 2, 0, 0, 0); })},
        {"preview sensitivity true reads 1", R"({"thresholds_preview":{"sensitivity":true}})",
         progressWith([&](TrainingProgress& p) { p.thresholdsPreview = preview(1, 0, 0, 0, 0); })},
        {"last_error null", R"({"last_error":null})", progressWith([](TrainingProgress&) {})},
        {"last_error a number", R"({"last_error":7})", progressWith([](TrainingProgress&) {})},
        {"floating count cut toward zero", R"({"samples_collected":41.9})",
         progressWith([](TrainingProgress& p) { p.samplesCollected = 41; })},
        {"-0.5 cuts to zero and fits", R"({"samples_collected":-0.5})",
         progressWith([](TrainingProgress&) {})},
        {"negative integer wraps", R"({"target":-1})",
         progressWith([](TrainingProgress& p) { p.target = 18446744073709551615u; })},
        {"largest unsigned integer", R"({"target":18446744073709551615})",
         progressWith([](TrainingProgress& p) { p.target = 18446744073709551615u; })},
        {"summary size cut toward zero",
         R"({"thresholds_preview":{"spectral_profile_summary":{"size":2.9}}})",
         progressWith([&](TrainingProgress& p) { p.thresholdsPreview = preview(0, 0, 0, 0, 2); })},
        {"state null", R"({"state":null})", std::nullopt},
        {"target true", R"({"target":true})", std::nullopt},
        {"count a string", R"({"samples_collected":"3"})", std::nullopt},
        {"-1.5 into an unsigned count", R"({"samples_collected":-1.5})", std::nullopt},
        {"1e300 into an unsigned count", R"({"target":1e300})", std::nullopt},
        {"2^64 into an unsigned count", R"({"target":18446744073709551616})", std::nullopt},
        {"size beyond the float-to-integer range",
         R"({"thresholds_preview":{"spectral_profile_summary":{"size":-1e20}}})", std::nullopt},
        {"mean beyond the float range",
         R"({"thresholds_preview":{"spectral_profile_summary":{"mean":1e39}}})", std::nullopt},
        {"energy threshold null", R"({"thresholds_preview":{"energy_threshold":null}})",
         std::nullopt},
        {"array at the top level", "[]", std::nullopt},
    };
    connectClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver_->reply("GET", "/training/progress", 200, c.body);
        const auto progress = api_->getTrainingProgress();
        // Checked ahead of the branch so that it covers both kinds of row: a reply that cannot be
        // read is still an answer from the driver.
        EXPECT_TRUE(api_->isConnected());
        if (!c.expected) {
            EXPECT_FALSE(progress.has_value());
            // The failing bodies are all well-formed JSON, so the prefix can ask for a type error,
            // which is narrower than the settings test's.
            EXPECT_THAT(api_->getLastError(),
                        StartsWith("GET /training/progress parse: [json.exception.type_error."));
            // Without this, the ASSERT below would end the test at the first row that is meant to
            // fail.
            continue;
        }
        // Must be an ASSERT because the next line dereferences the result; it also prints the
        // client's own reason for the failure.
        ASSERT_TRUE(progress.has_value()) << api_->getLastError();
        expectSameProgress(*progress, *c.expected);
    }
}

TEST_F(DriverTraining, ProgressFailureDescribesTheValueThatDoesNotFit) {
    connectClient();
    driver_->reply("GET", "/training/progress", 200, R"({"samples_collected":-1.5})");
    EXPECT_FALSE(api_->getTrainingProgress().has_value());
    // The full text is pinned here because the table checks only its beginning: the number appears
    // as the driver sent it, not as cut to -1, and the key says which member to look at.
    EXPECT_EQ(api_->getLastError(),
              "GET /training/progress parse: [json.exception.type_error.302] number -1.5 does not "
              "fit an unsigned 64-bit integer (key \"samples_collected\")");
}

}  // namespace
}  // namespace vantrel::steamvr
