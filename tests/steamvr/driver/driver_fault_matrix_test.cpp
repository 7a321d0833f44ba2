// Every operation of the driver client against every way a peer can fail it, over real loopback
// sockets: each row checks the operation's result, its last-error text, the connected flag and
// that the call ended within its connection plus read time-out (with a generous margin).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/result_names.h"
#include "tests/support/driver_texts.h"
#include "tests/support/fault_server.h"
#include "tests/support/ports.h"
#include "tests/support/set_up.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::FaultServer;

constexpr const char* kSlow = "Driver responded slowly (timeout) on at least one port";
// Scheduling slack on a loaded machine; the faults would hold a call for many seconds more.
constexpr auto kMargin = 1000ms;

// What a fault leaves the client to see.
enum class Seen {
    Refused,         // error kind Connection
    ConnectTimeout,  // error kind ConnectionTimeout
    NoReply,         // any other transport failure: the reply was cut, malformed or too slow
    Status,          // a complete reply with a status other than 200 (`status`)
    Readable,        // 200 with a JSON object that reads as a record
    Unreadable,      // 200 with a body that no reader takes
    ArrayTop,        // 200 with a JSON array
};

struct FaultRow {
    Fault fault;
    Seen seen;
    int status = 200;
};

constexpr FaultRow kFaults[] = {
    {Fault::None, Seen::Readable},
    {Fault::Refused, Seen::Refused},
    {Fault::ConnectTimeout, Seen::ConnectTimeout},
    {Fault::NeverAnswer, Seen::NoReply},
    {Fault::DripFeed, Seen::NoReply},
    {Fault::CloseInHeaders, Seen::NoReply},
    {Fault::CloseInBody, Seen::NoReply},
    {Fault::Reset, Seen::NoReply},
    {Fault::GarbageStatus, Seen::NoReply},
    {Fault::Redirect, Seen::Status, 302},
    {Fault::NotJson, Seen::Unreadable},
    {Fault::TopLevelArray, Seen::ArrayTop},
    {Fault::HugeBody, Seen::Unreadable},
    {Fault::DeeplyNested, Seen::Readable},
    {Fault::NoContent, Seen::Status, 204},
    {Fault::Http10NoLength, Seen::Readable},
    {Fault::DripBody, Seen::NoReply},
    {Fault::HeaderFlood, Seen::NoReply},
};

bool is200(Seen seen) {
    return seen == Seen::Readable || seen == Seen::Unreadable || seen == Seen::ArrayTop;
}

bool noResponse(Seen seen) {
    return seen == Seen::Refused || seen == Seen::ConnectTimeout || seen == Seen::NoReply;
}

struct Expected {
    std::string result;
    std::string error;  // a text ending in "parse: " is matched as a prefix
    bool connected = true;
};

struct Operation {
    const char* name;
    std::chrono::milliseconds budget;  // connection time-out plus read time-out
    std::function<std::string(IDriverApi&)> run;
    std::function<Expected(const FaultRow&)> expect;
    bool connectsItself = false;  // runs on a client that has not connected yet
};

template <typename T>
std::string presence(const std::optional<T>& value) {
    return value ? "value" : "nothing";
}

std::string yesNo(bool value) {
    return value ? "true" : "false";
}

// The GET operations that return a record: the route's texts, and whether a top-level array
// reads as an (empty) record.
std::function<Expected(const FaultRow&)> recordRead(const std::string& route, bool arrayReads) {
    return [route, arrayReads](const FaultRow& row) -> Expected {
        if (noResponse(row.seen)) {
            return {"nothing", "GET " + route + " failed", false};
        }
        if (row.seen == Seen::Status) {
            return {"nothing", "GET " + route + " failed", true};
        }
        if (row.seen == Seen::Readable || (row.seen == Seen::ArrayTop && arrayReads)) {
            return {"value", "", true};
        }
        return {"nothing", "GET " + route + " parse: ", true};
    };
}

// The training actions: one transport-error text for every missing response.
std::function<Expected(const FaultRow&)> trainingAction(const std::string& route) {
    return [route](const FaultRow& row) -> Expected {
        if (is200(row.seen)) {
            return {"Ok", "", true};
        }
        if (row.seen == Seen::Status) {
            return {"HttpError", route + ": HTTP " + std::to_string(row.status), true};
        }
        return {row.seen == Seen::Refused ? "ConnectionRefused" : "HttpError",
                route + ": transport error", true};
    };
}

Expected expectConnect(const FaultRow& row) {
    if (row.seen == Seen::Refused || row.seen == Seen::ConnectTimeout) {
        return {"NotListening", test::kNotListeningError, false};
    }
    if (is200(row.seen)) {
        return {"Ok", "", true};
    }
    return {"Timeout", kSlow, false};
}

Expected expectPutSettings(const FaultRow& row) {
    if (is200(row.seen)) {
        return {"Ok", "", true};
    }
    if (row.seen == Seen::Status) {
        return {"HttpError", "PUT /settings: HTTP " + std::to_string(row.status), true};
    }
    if (row.seen == Seen::Refused) {
        return {"ConnectionRefused", "PUT /settings: connection refused", true};
    }
    return {"HttpError", "PUT /settings: transport error", true};
}

Expected expectTrigger(const FaultRow& row) {
    if (is200(row.seen)) {
        return {"Ok", "", true};
    }
    return {row.seen == Seen::Refused ? "ConnectionRefused" : "HttpError", "", true};
}

const Operation kOperations[] = {
    {"connect", 200ms, [](IDriverApi& api) { return connectResultName(api.connect()); },
     expectConnect, true},
    {"checkStatus", 4000ms, [](IDriverApi& api) { return yesNo(api.checkStatus()); },
     [](const FaultRow& row) -> Expected {
         if (is200(row.seen)) {
             return {"true", "", true};
         }
         return {"false", "Status check failed", false};
     }},
    {"isDetectionActive", 4000ms, [](IDriverApi& api) { return yesNo(api.isDetectionActive()); },
     [](const FaultRow& row) -> Expected {
         return {yesNo(row.seen == Seen::Readable), "", true};
     }},
    {"getHealth", 500ms, [](IDriverApi& api) { return presence(api.getHealth()); },
     recordRead("/health", false)},
    {"getState", 500ms, [](IDriverApi& api) { return presence(api.getState()); },
     recordRead("/state", false)},
    {"getSettings", 1000ms, [](IDriverApi& api) { return presence(api.getSettings()); },
     recordRead("/settings", false)},
    {"getDevices", 1000ms, [](IDriverApi& api) { return presence(api.getDevices()); },
     recordRead("/devices", true)},
    {"getLevel", 500ms, [](IDriverApi& api) { return presence(api.getLevel()); },
     recordRead("/telemetry/level", false)},
    {"getTrainingProgress", 500ms,
     [](IDriverApi& api) { return presence(api.getTrainingProgress()); },
     recordRead("/training/progress", false)},
    {"putSettings", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.putSettings({}).status); },
     expectPutSettings},
    {"clearError", 500ms, [](IDriverApi& api) { return yesNo(api.clearError()); },
     [](const FaultRow& row) -> Expected {
         if (is200(row.seen)) {
             return {"true", "", true};
         }
         return {"false", "POST /state/clear-error failed", true};
     }},
    {"startTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.startTraining().status); },
     trainingAction("POST /training/start")},
    {"finalizeTraining", 1500ms,
     [](IDriverApi& api) {
         return actionStatusName(api.finalizeTraining(true, 0.5f, 0.25f).status);
     },
     trainingAction("POST /training/finalize")},
    {"cancelTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.cancelTraining().status); },
     trainingAction("POST /training/cancel")},
    {"recomputeTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.recomputeTraining(0.5f).status); },
     trainingAction("POST /training/recompute")},
    {"debugTrigger", 500ms, [](IDriverApi& api) { return triggerResultName(api.debugTrigger()); },
     expectTrigger},
};

// Names instead of bytes in gtest's messages.
void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}
void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << test::faultName(row.fault);
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<Operation, FaultRow>> {};

TEST_P(FaultMatrix, EndsInTimeWithTheDocumentedOutcome) {
    const auto& [operation, row] = GetParam();
    const int port = test::takePort();  // a fresh port: no socket state leaks between cases
    FaultServer server(port);
    ASSERT_TRUE(server.ready()) << "cannot bind 127.0.0.1:" << port;
    auto api = std::make_unique<DriverApi>("127.0.0.1", port, port);
    if (!operation.connectsItself) {
        // Set-up, not the step under test: each attempt on a fresh client, so that a missed
        // one leaves no error text behind.
        ASSERT_TRUE(test::retrySetUp("connect to 127.0.0.1:" + std::to_string(port), [&] {
            api = std::make_unique<DriverApi>("127.0.0.1", port, port);
            return api->connect() == ConnectResult::Ok;
        }));
    }
    server.setFault(row.fault);
    ASSERT_TRUE(server.ready()) << "the fault could not be set up on port " << port;

    const auto started = std::chrono::steady_clock::now();
    const std::string result = operation.run(*api);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The figures behind the bound, for --gtest_output=xml.
    RecordProperty(
        "elapsed_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    RecordProperty("budget_ms", static_cast<int>(operation.budget.count()));

    const Expected expected = operation.expect(row);
    EXPECT_EQ(result, expected.result);
    const std::string error = api->getLastError();
    if (expected.error.size() >= 7 &&
        expected.error.compare(expected.error.size() - 7, 7, "parse: ") == 0) {
        EXPECT_EQ(error.rfind(expected.error, 0), 0u) << error;
        EXPECT_GT(error.size(), expected.error.size()) << "no description after the prefix";
    } else {
        EXPECT_EQ(error, expected.error);
    }
    EXPECT_EQ(api->isConnected(), expected.connected);
    EXPECT_LE(elapsed, operation.budget + 50ms + kMargin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(EveryOperationEveryFault, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test::faultName(std::get<1>(info.param).fault);
                         });

}  // namespace
}  // namespace vantrel::steamvr
