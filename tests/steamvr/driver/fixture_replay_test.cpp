// The committed recording of a full run against the substitute (tests/recordings/full-run.har,
// made by scripts/record-fixture), replayed in-process by the substitute's replay server: the
// client's operations, called in the recorded order with the recorded arguments, each come to
// the outcome the recording names, and the replay plays every recorded exchange.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/config.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/health_probe.h"
#include "steamvr/driver/recording_format.h"
#include "steamvr/driver/result_names.h"
#include "tests/support/ports.h"
#include "tools/driver_sim/replay_server.h"

namespace vantrel::steamvr {
namespace {

using Exchange = RecordedExchange;
// Calls one operation as the recorded exchange did; the name of what it came to, as the
// recorder names outcomes.
using Call = std::function<std::string(IDriverApi&, const Exchange&)>;

// Parses without exceptions: a body that is not JSON gives a discarded value, which is not an
// object. floatMember then finds no member in it, instead of the test ending in a parse error.
nlohmann::json requestJson(const Exchange& exchange) {
    return nlohmann::json::parse(exchange.requestBody, nullptr, false);
}

// Keeps a missing member apart from one that is 0, which matters to finalizeTraining, where both
// of its numbers are optional. A member that is present but holds a string makes get() throw.
std::optional<float> floatMember(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key)) {
        return std::nullopt;
    }
    return body.at(key).get<float>();
}

// Only the presence of the record counts; its contents are not compared with the recorded body.
template <typename T>
std::string readName(const std::optional<T>& record) {
    return record ? "Ok" : "no record";
}

std::string boolName(bool ok) {
    return ok ? "Ok" : "Failed";
}

// Each operation the recorder names, and how to call it again. A connect's probe ("scan") that
// replied is a connect that found the driver.
const std::map<std::string, Call> kCalls = {
    {kScanOperation,
     [](IDriverApi& api, const Exchange&) -> std::string {
         // The client may still be connected from an earlier entry. Dropping that connection first
         // makes each recorded probe the start of a new connect.
         api.disconnect();
         const ConnectResult result = api.connect();
         // The recorder names the outcome of a probe and connect() returns that of the whole call,
         // so Ok has to be translated to the probe's word.
         return result == ConnectResult::Ok ? "Replied" : connectResultName(result);
     }},
    {"checkStatus", [](IDriverApi& api, const Exchange&) { return boolName(api.checkStatus()); }},
    {"getHealth", [](IDriverApi& api, const Exchange&) { return readName(api.getHealth()); }},
    {"isDetectionActive",
     [](IDriverApi& api, const Exchange&) -> std::string {
         return api.isDetectionActive() ? "Active" : "Inactive";
     }},
    {"getState", [](IDriverApi& api, const Exchange&) { return readName(api.getState()); }},
    {"getDevices", [](IDriverApi& api, const Exchange&) { return readName(api.getDevices()); }},
    {"getLevel", [](IDriverApi& api, const Exchange&) { return readName(api.getLevel()); }},
    {"getSettings", [](IDriverApi& api, const Exchange&) { return readName(api.getSettings()); }},
    {"getTrainingProgress",
     [](IDriverApi& api, const Exchange&) { return readName(api.getTrainingProgress()); }},
    {"putSettings",
     [](IDriverApi& api, const Exchange& exchange) -> std::string {
         // The settings are rebuilt from the recorded body, so a recorded refusal is replayed with
         // the values that were refused.
         const Config config = common::configFromJson(requestJson(exchange));
         return actionStatusName(api.putSettings(config).status);
     }},
    {"clearError", [](IDriverApi& api, const Exchange&) { return boolName(api.clearError()); }},
    {"debugTrigger",
     [](IDriverApi& api, const Exchange&) -> std::string {
         return triggerResultName(api.debugTrigger());
     }},
    {"startTraining",
     [](IDriverApi& api, const Exchange&) -> std::string {
         return actionStatusName(api.startTraining().status);
     }},
    {"cancelTraining",
     [](IDriverApi& api, const Exchange&) -> std::string {
         return actionStatusName(api.cancelTraining().status);
     }},
    {"recomputeTraining",
     [](IDriverApi& api, const Exchange& exchange) -> std::string {
         // The call needs a number, so a recorded body without one is replayed as 0.
         const float sensitivity = floatMember(requestJson(exchange), "sensitivity").value_or(0);
         return actionStatusName(api.recomputeTraining(sensitivity).status);
     }},
    {"finalizeTraining",
     [](IDriverApi& api, const Exchange& exchange) -> std::string {
         const nlohmann::json body = requestJson(exchange);
         // A missing confirm counts as false. value() works only on an object, so any other body
         // throws here.
         const bool confirm = body.value("confirm", false);
         // Numbers that the recorded request did not have are passed on as absent, not as 0, so
         // the client can leave them out again.
         return actionStatusName(api.finalizeTraining(confirm, floatMember(body, "sensitivity"),
                                                      floatMember(body, "threshold"))
                                     .status);
     }},
};

// Makes one client call for each recorded entry, in file order, against a server that answers from
// the same entries. Both sides are checked: each call's outcome in the loop, and after it what the
// server could not match or never played.
TEST(FixtureReplay, EveryOperationComesToItsRecordedOutcome) {
    const RecordingRead fixture = readRecordingFile(VANTREL_RECORDING_FIXTURE);
    ASSERT_TRUE(fixture.ok) << VANTREL_RECORDING_FIXTURE << ": " << fixture.error;
    ASSERT_FALSE(fixture.exchanges.empty());
    std::string error;
    // create() takes the whole list and can refuse it, with the reason in error. The script is
    // moved into the server below and must not be used after that; the loop goes by
    // fixture.exchanges.
    std::optional<sim::ReplayScript> script = sim::ReplayScript::create(fixture.exchanges, error);
    ASSERT_TRUE(script) << error;
    sim::ReplaySetup setup;
    setup.port = test::takePorts(1).first;
    sim::ReplayServer replay(std::move(*script), setup);
    ASSERT_TRUE(replay.start()) << replay.lastError();

    // Made only once the server is running, and with the server's own port as both ends of the
    // range, so a connect sends one probe and not several that the recording does not have.
    const auto api = createDriverApi("127.0.0.1", replay.port(), replay.port());
    for (std::size_t i = 0; i < fixture.exchanges.size(); ++i) {
        const Exchange& exchange = fixture.exchanges[i];
        SCOPED_TRACE("entry " + std::to_string(i + 1) + ": " + exchange.method + " " +
                     exchange.path + " (" + exchange.operation + ")");
        const auto call = kCalls.find(exchange.operation);
        // Handled outside the table because probePort is a free function, while the table's calls
        // all go through an IDriverApi.
        if (exchange.operation == "probePort") {
            // vantrelctl doctor's probe of one port, outside the client object.
            const PortProbe probe = probePort("127.0.0.1", replay.port());
            EXPECT_TRUE(probe.found()) << "status " << probe.status;
        } else if (call == kCalls.end()) {
            // Records the failure and goes on, so one run shows every operation that is missing
            // from kCalls.
            ADD_FAILURE() << "an operation this test cannot call";
        } else {
            // The client is the same one throughout, so an outcome may depend on the entries
            // before it. The first failure in the output is the one to look at.
            EXPECT_EQ(call->second(*api, exchange), exchange.outcome) << api->getLastError();
        }
    }
    // Read after the last call, since entries still to come would count as unplayed. The outcomes
    // alone would not show a request the client sent in addition, or one it no longer sends; these
    // two checks do.
    const sim::ReplayLeftovers leftovers = replay.leftovers();
    EXPECT_EQ(leftovers.unmatchedCount, 0u)
        << (leftovers.unmatched.empty() ? "" : leftovers.unmatched.front());
    EXPECT_TRUE(leftovers.unplayed.empty())
        << leftovers.unplayed.size() << " recorded exchanges were never played, the first entry "
        << (leftovers.unplayed.empty() ? 0 : leftovers.unplayed.front());
}

}  // namespace
}  // namespace vantrel::steamvr
