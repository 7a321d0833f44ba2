// Every operation of the driver client against every way a peer can fail it, over real loopback
// sockets: each row checks the operation's result, its last-error text, the connected flag and
// that the call ended within its connection plus read time-out (with a generous margin). A part
// of the matrix runs again with every exchange recorded: the same results in the same time, and
// one entry with the operation's name and outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/config.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/http_request.h"
#include "steamvr/driver/recording_format.h"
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

// Scheduling slack on a loaded machine; the faults would hold a call for many seconds more.
constexpr auto kMargin = 1000ms;
// A body that keeps coming as fast as it is read must end at the deadline itself, not whenever
// the reading happens to fall behind the writer (which took up to a second more): the slack is
// for scheduling alone.
constexpr auto kEndlessMargin = 250ms;

// What a fault leaves the client to see.
enum class Seen {
    Refused,         // error kind Connection
    ConnectTimeout,  // error kind ConnectionTimeout
    NoReply,         // any other transport failure: the reply was cut, malformed or too slow
    Status,          // a complete reply with a status other than 200 (`status`)
    Readable,        // 200 with a JSON object that reads as a record
    Unreadable,      // 200 with a body that no reader takes
    ArrayTop,        // 200 with a JSON array
    // 200 whose body never ends: a GET stops at the body cap and sees it Unreadable; a PUT or
    // POST reads on to the end of the reply and sees NoReply once its time is spent.
    Endless,
};

struct FaultRow {
    Fault fault;
    Seen seen;
    int status = 200;
    // Time the client spends on a whole reply that came at once, beyond any wait the time-outs
    // bound: reading a megabyte nested 100,000 deep is CPU work, seconds under the sanitizers on
    // a busy machine.
    std::chrono::milliseconds work = 0ms;
    std::chrono::milliseconds margin = kMargin;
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
    {Fault::DeeplyNested, Seen::Readable, 200, 10s},
    {Fault::NoContent, Seen::Status, 204},
    {Fault::Http10NoLength, Seen::Readable},
    {Fault::DripBody, Seen::NoReply},
    {Fault::HeaderFlood, Seen::NoReply},
    {Fault::HugeContentLength, Seen::NoReply},
    {Fault::BadLengthNegative, Seen::NoReply},
    {Fault::BadLengthText, Seen::NoReply},
    {Fault::BadLengthOverflow, Seen::NoReply},
    {Fault::BadChunkSize, Seen::NoReply},
    {Fault::MalformedChunkSize, Seen::NoReply},
    {Fault::NoContinue, Seen::Readable},
    {Fault::BigBody200, Seen::Unreadable},
    {Fault::EndlessBody, Seen::Endless, 200, 0ms, kEndlessMargin},
    {Fault::EndlessChunks, Seen::Endless, 200, 0ms, kEndlessMargin},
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
    bool connectsItself = false;   // runs on a client that has not connected yet
    bool readsWholeReply = false;  // a PUT or POST: reads its reply body to the end
};

// The row as this operation sees it.
FaultRow seenBy(const Operation& operation, FaultRow row) {
    if (row.seen == Seen::Endless) {
        row.seen = operation.readsWholeReply ? Seen::NoReply : Seen::Unreadable;
    }
    return row;
}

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
    return {"Timeout", test::kSlowError, false};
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

// A settings document of about 1.5 KiB: past the size at which HTTP libraries like to send
// "Expect: 100-continue" and wait for the server's word before the body.
Config longSettings() {
    Config config;
    config.training.dataFile = std::string(1024, 'd') + ".bin";
    return config;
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
     [](IDriverApi& api) { return actionStatusName(api.putSettings(longSettings()).status); },
     expectPutSettings, false, true},
    {"clearError", 500ms, [](IDriverApi& api) { return yesNo(api.clearError()); },
     [](const FaultRow& row) -> Expected {
         if (is200(row.seen)) {
             return {"true", "", true};
         }
         return {"false", "POST /state/clear-error failed", true};
     },
     false, true},
    {"startTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.startTraining().status); },
     trainingAction("POST /training/start"), false, true},
    {"finalizeTraining", 1500ms,
     [](IDriverApi& api) {
         return actionStatusName(api.finalizeTraining(true, 0.5f, 0.25f).status);
     },
     trainingAction("POST /training/finalize"), false, true},
    {"cancelTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.cancelTraining().status); },
     trainingAction("POST /training/cancel"), false, true},
    {"recomputeTraining", 1000ms,
     [](IDriverApi& api) { return actionStatusName(api.recomputeTraining(0.5f).status); },
     trainingAction("POST /training/recompute"), false, true},
    {"debugTrigger", 500ms, [](IDriverApi& api) { return triggerResultName(api.debugTrigger()); },
     expectTrigger, false, true},
};

// Names instead of bytes in gtest's messages.
void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}
void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << test::faultName(row.fault);
}

// Records every exchange to a file of the test's own while it lives.
class RecordingTo {
public:
    RecordingTo() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("vantrel_") + test->test_suite_name() + "_" + test->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        file_ = (std::filesystem::path(::testing::TempDir()) / (name + ".har")).string();
        std::filesystem::remove(file_);
    }
    ~RecordingTo() {
        recordExchangesTo("");
        std::filesystem::remove(file_);
    }
    RecordingTo(const RecordingTo&) = delete;
    RecordingTo& operator=(const RecordingTo&) = delete;

    void start() const { recordExchangesTo(file_); }
    void stop() const { recordExchangesTo(""); }
    std::vector<RecordedExchange> entries() const {
        const RecordingRead read = readRecordingFile(file_);
        EXPECT_TRUE(read.ok) << read.error;
        return read.exchanges;
    }

private:
    std::string file_;
};

// The outcome an operation records for what it returned.
std::string recordedOutcome(const Operation& operation, const FaultRow& row,
                            const Expected& expected) {
    const std::string name = operation.name;
    if (name == "connect") {
        return row.seen == Seen::Refused          ? "Refused"
               : row.seen == Seen::ConnectTimeout ? "NoConnection"
               : row.seen == Seen::NoReply        ? "NoReply"
                                                  : "Replied";
    }
    if (expected.result == "value" || expected.result == "true") {
        return name == "isDetectionActive" ? "Active" : "Ok";
    }
    if (expected.result == "nothing") {
        return expected.error.find("parse: ") != std::string::npos ? "Unreadable" : "Failed";
    }
    if (expected.result == "false") {
        return name == "isDetectionActive" && is200(row.seen) ? "Inactive" : "Failed";
    }
    return expected.result;  // a result enumeration's name
}

// One case of the matrix; `recording` records the step's exchanges and checks its entry.
void runFaultCase(const Operation& operation, const FaultRow& row, const RecordingTo* recording) {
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
    if (recording != nullptr) {
        recording->start();
    }

    const std::uint64_t escapedBefore = escapedLibraryExceptions();
    const auto started = std::chrono::steady_clock::now();
    const std::string result = operation.run(*api);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The client's last line of defence was never needed: no fault makes the library throw.
    EXPECT_EQ(escapedLibraryExceptions(), escapedBefore);

    // The figures behind the bound, for --gtest_output=xml.
    ::testing::Test::RecordProperty(
        "elapsed_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    ::testing::Test::RecordProperty("budget_ms", static_cast<int>(operation.budget.count()));

    const Expected expected = operation.expect(seenBy(operation, row));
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
    EXPECT_LE(elapsed, operation.budget + 50ms + row.margin + row.work)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";

    if (recording != nullptr) {
        recording->stop();
        const std::vector<RecordedExchange> entries = recording->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].operation,
                  std::string(operation.name) == "connect" ? "scan" : operation.name);
        EXPECT_EQ(entries[0].outcome, recordedOutcome(operation, seenBy(operation, row), expected));
        EXPECT_EQ(entries[0].responded, !noResponse(seenBy(operation, row).seen));
        EXPECT_EQ(entries[0].port, port);
    }
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<Operation, FaultRow>> {};

TEST_P(FaultMatrix, EndsInTimeWithTheDocumentedOutcome) {
    const auto& [operation, row] = GetParam();
    runFaultCase(operation, row, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryOperationEveryFault, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test::faultName(std::get<1>(info.param).fault);
                         });

// With every exchange recorded: one operation of each kind (the scan, a read, an action with a
// body, one without, the trigger) against the faults that end an exchange in each way.
class RecordedFaultMatrix : public FaultMatrix {};

TEST_P(RecordedFaultMatrix, RecordsTheSameOutcomeInTheSameTime) {
    const auto& [operation, row] = GetParam();
    const RecordingTo recording;
    runFaultCase(operation, row, &recording);
}

std::vector<Operation> someOperations() {
    std::vector<Operation> some;
    for (const Operation& operation : kOperations) {
        const std::string name = operation.name;
        if (name == "connect" || name == "getState" || name == "putSettings" ||
            name == "startTraining" || name == "clearError" || name == "debugTrigger") {
            some.push_back(operation);
        }
    }
    return some;
}

std::vector<FaultRow> someFaults() {
    const Fault chosen[] = {Fault::None,        Fault::Refused,    Fault::ConnectTimeout,
                            Fault::CloseInBody, Fault::Redirect,   Fault::NotJson,
                            Fault::HugeBody,    Fault::EndlessBody};
    std::vector<FaultRow> some;
    for (const FaultRow& row : kFaults) {
        if (std::find(std::begin(chosen), std::end(chosen), row.fault) != std::end(chosen)) {
            some.push_back(row);
        }
    }
    return some;
}

INSTANTIATE_TEST_SUITE_P(SomeOperationsSomeFaults, RecordedFaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(someOperations()),
                                            ::testing::ValuesIn(someFaults())),
                         [](const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test::faultName(std::get<1>(info.param).fault);
                         });

// The exact head of each route's request, as a raw server reads it: the request line, then
// Host, Content-Type and Content-Length where there is a body, and Connection, in that order;
// no header of the library's own (User-Agent, Accept, Expect, ...). "{host}" stands for
// 127.0.0.1 and the port, "{settings}" for the length of the settings document.
// The same with every exchange recorded: recording changes nothing on the wire.
void checkRequestHeads(const RecordingTo* recording) {
    const std::string get = " HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n";
    const std::string json =
        " HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\nContent-Length: ";
    const std::string end = "\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        std::string head;
    };
    const Case cases[] = {
        {"connect", "GET /health" + get},
        {"checkStatus", "GET /status" + get},
        {"isDetectionActive", "GET /health" + get},
        {"getHealth", "GET /health" + get},
        {"getState", "GET /state" + get},
        {"getSettings", "GET /settings" + get},
        {"getDevices", "GET /devices" + get},
        {"getLevel", "GET /telemetry/level" + get},
        {"getTrainingProgress", "GET /training/progress" + get},
        {"putSettings", "PUT /settings" + json + "{settings}" + end},
        {"clearError", "POST /state/clear-error" + json + "0" + end},
        {"startTraining", "POST /training/start" + json + "0" + end},
        {"finalizeTraining", "POST /training/finalize" + json + "51" + end},
        {"cancelTraining", "POST /training/cancel" + json + "0" + end},
        {"recomputeTraining", "POST /training/recompute" + json + "19" + end},
        {"debugTrigger", "POST /debug/trigger" + json + "0" + end},
    };
    const std::string settingsLength =
        std::to_string(common::configToJson(longSettings()).dump().size());
    ASSERT_GE(std::stoul(settingsLength), 1024u) << "the document should be past 1 KiB";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Operation* operation = nullptr;
        for (const Operation& candidate : kOperations) {
            operation = std::string(candidate.name) == c.name ? &candidate : operation;
        }
        ASSERT_NE(operation, nullptr);
        const int port = test::takePort();
        FaultServer server(port);
        ASSERT_TRUE(server.ready()) << "cannot bind 127.0.0.1:" << port;
        DriverApi api("127.0.0.1", port, port);
        if (!operation->connectsItself) {
            ASSERT_EQ(api.connect(), ConnectResult::Ok);
        }
        const std::size_t before = server.heads().size();
        if (recording != nullptr) {
            recording->start();
        }
        operation->run(api);
        if (recording != nullptr) {
            recording->stop();
        }
        const std::vector<std::string> heads = server.heads();
        ASSERT_EQ(heads.size(), before + 1);
        std::string expected = c.head;
        expected.replace(expected.find("{host}"), 6, "127.0.0.1:" + std::to_string(port));
        if (expected.find("{settings}") != std::string::npos) {
            expected.replace(expected.find("{settings}"), 10, settingsLength);
        }
        EXPECT_EQ(heads.back(), expected);
    }
}

TEST(RequestHeads, EveryRouteSendsItsHeadAndNothingElse) {
    checkRequestHeads(nullptr);
}

TEST(RequestHeads, RecordingChangesNoHead) {
    const RecordingTo recording;
    checkRequestHeads(&recording);
    EXPECT_EQ(recording.entries().size(), std::size(kOperations));
}

}  // namespace
}  // namespace vantrel::steamvr
