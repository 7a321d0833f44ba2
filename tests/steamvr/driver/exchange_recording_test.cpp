// Recording the client's exchanges to a file: what an entry holds after a real loopback
// exchange, appending to a recording, and the files that are refused with one warning while
// every operation goes on.
#include "steamvr/driver/exchange_recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/logger.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/recording_format.h"
#include "steamvr/driver/result_names.h"
#include "tests/support/canned_server.h"
#include "tests/support/ports.h"
#include "tests/support/recording_logger.h"
#include "tests/support/set_up.h"

namespace vantrel::steamvr {
namespace {

// Binary mode keeps line endings as they are on disk, so comparing this text with what was written
// proves the bytes unchanged.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the text is on disk before the recorder opens the path.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a real DriverApi against a canned server on loopback while the recorder writes to a file of
// the test's own. The recording target and the logger are set through free functions, not through
// the client, so they outlast a test's objects: SetUp installs the logger and TearDown resets
// both.
class ExchangeRecording : public ::testing::Test {
protected:
    // The test's name is part of the file name, so tests of this fixture do not share a recording.
    // A file left by an earlier run has to go first: the recorder adds to a recording it finds,
    // and old entries would upset the counts.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        file_ = std::filesystem::path(::testing::TempDir()) /
                (std::string("vantrel_") + test->name() + ".har");
        std::filesystem::remove(file_);
        common::setLogger(logger_);
        server_ = std::make_unique<test::CannedServer>(test::takePort());
        ASSERT_TRUE(server_->running());
        server_->reply("GET", "/health", 200, R"({"ok":true})");
        server_->reply("POST", "/debug/trigger", 200, R"({"ok":true})");
    }

    // The recording target is reset before the file is removed, so nothing goes on writing to this
    // test's path, and the logger is replaced so that later tests do not log into this one's list.
    void TearDown() override {
        recordExchangesTo("");
        common::setLogger(std::make_shared<common::ConsoleLogger>());
        std::filesystem::remove(file_);
    }

    // A client connected to the canned driver before recording starts (set-up, tried again).
    std::unique_ptr<DriverApi> connectedClient() {
        std::unique_ptr<DriverApi> api;
        // Each attempt builds a new client, so a failed one leaves no state behind for the next.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
        // failure the test goes on with the client of the last attempt.
        EXPECT_TRUE(test::retrySetUp("connect to the canned driver", [&] {
            api = std::make_unique<DriverApi>("127.0.0.1", server_->port(), server_->port());
            return api->connect() == ConnectResult::Ok;
        }));
        return api;
    }

    // Reads the file afresh at each call, through the same reader that users of a recording go
    // through. A file that does not load fails the test here with the reader's reason, before a
    // count of entries can mislead.
    std::vector<RecordedExchange> recorded() const {
        const RecordingRead read = readRecordingFile(file_.string());
        EXPECT_TRUE(read.ok) << read.error;
        return read.exchanges;
    }

    // Picks out the recorder's warnings by level and by the word "Recording", with that capital,
    // so a warning from the client about something else is not counted. A change to the message's
    // wording must keep that word.
    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const test::LoggedLine& line : logger_->lines()) {
            if (line.level == common::LogLevel::Warn &&
                line.message.find("Recording") != std::string::npos) {
                found.push_back(line.message);
            }
        }
        return found;
    }

    std::filesystem::path file_;
    // Shared with the logging code through setLogger; the fixture keeps its own pointer to read
    // the lines afterwards.
    std::shared_ptr<test::RecordingLogger> logger_ = std::make_shared<test::RecordingLogger>();
    std::unique_ptr<test::CannedServer> server_;
};

// Each operation's exchange as it went over the wire, with the operation's name and outcome.
TEST_F(ExchangeRecording, EachExchangeIsRecordedWithItsOperationAndOutcome) {
    server_->reply("GET", "/state", 200, R"({"driver_loaded":true})");
    server_->reply("GET", "/status", 200, R"({"ok":true})");
    server_->reply("GET", "/devices", 200, "not JSON");
    server_->reply("PUT", "/settings", 400, R"({"field":"version","reason":"too new"})");
    server_->reply("POST", "/training/start", 409, R"({"error":"already running"})");
    struct Case {
        const char* name;
        // Runs the operation and puts its result in the word the recorder should have used. Where
        // the client returns only a bool or an optional, "-" stands for the result that should not
        // come, and fails the comparison with outcome.
        std::function<std::string(DriverApi&)> run;
        const char* request;  // method and path
        int status;
        const char* statusText;
        const char* operation;
        const char* outcome;
    };
    // The detection and scan cases both send GET /health yet expect different operation names, so
    // the name has to come from the client's call and not from the path. The devices case has
    // status 200 with a body that is not JSON: the exchange succeeded, but the outcome tells what
    // the client made of it.
    const Case cases[] = {
        {"trigger", [](DriverApi& api) { return triggerResultName(api.debugTrigger()); },
         "POST /debug/trigger", 200, "OK", "debugTrigger", "Ok"},
        {"status", [](DriverApi& api) { return std::string(api.checkStatus() ? "Ok" : "-"); },
         "GET /status", 200, "OK", "checkStatus", "Ok"},
        {"detection off",
         [](DriverApi& api) { return std::string(api.isDetectionActive() ? "-" : "Inactive"); },
         "GET /health", 200, "OK", "isDetectionActive", "Inactive"},
        {"state read", [](DriverApi& api) { return std::string(api.getState() ? "Ok" : "-"); },
         "GET /state", 200, "OK", "getState", "Ok"},
        {"devices unreadable",
         [](DriverApi& api) { return std::string(api.getDevices() ? "-" : "Unreadable"); },
         "GET /devices", 200, "OK", "getDevices", "Unreadable"},
        {"settings refused",
         [](DriverApi& api) { return actionStatusName(api.putSettings(Config{}).status); },
         "PUT /settings", 400, "Bad Request", "putSettings", "ValidationRejected"},
        {"training conflict",
         [](DriverApi& api) { return actionStatusName(api.startTraining().status); },
         "POST /training/start", 409, "Conflict", "startTraining", "Conflict"},
        {"scan",
         [](DriverApi& api) {
             return std::string(api.connect() == ConnectResult::Ok ? "Replied" : "-");
         },
         "GET /health", 200, "OK", "scan", "Replied"},
    };
    const std::regex utcMilliseconds(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = connectedClient();
        api->disconnect();  // the scan case connects again; the others reconnect first
        if (std::string(c.operation) != "scan") {
            ASSERT_EQ(api->connect(), ConnectResult::Ok);
        }
        // Recording starts only now, after the connects above, because a connect is recorded too,
        // as "scan". Started earlier, the file would hold more than the one entry expected below.
        recordExchangesTo(file_.string());
        // Taken after the recorder has been given its file, so the measured span covers the
        // operation alone and is a fair upper bound for the entry's own timings.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(*api), c.outcome);
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        recordExchangesTo("");
        const std::vector<RecordedExchange> entries = recorded();
        // The next case records to the same path; without this its entry would be added behind
        // this one and the count would be 2.
        std::filesystem::remove(file_);
        ASSERT_EQ(entries.size(), 1u);
        const RecordedExchange& e = entries[0];
        EXPECT_EQ(e.method + " " + e.path, c.request);
        EXPECT_EQ(e.port, server_->port());
        EXPECT_EQ(e.host, "127.0.0.1");
        EXPECT_EQ(headerValue(e.requestHeaders, "Host"),
                  "127.0.0.1:" + std::to_string(server_->port()));
        EXPECT_EQ(headerValue(e.requestHeaders, "Connection"), "close");
        const auto requests = server_->requests();
        ASSERT_FALSE(requests.empty());
        // The server has also seen the connects made before recording, so the operation's own
        // request is the last one it holds.
        EXPECT_EQ(e.requestBody, requests.back().body);
        EXPECT_EQ(headerValue(e.requestHeaders, "Content-Length"),
                  e.method == "GET" ? "" : std::to_string(e.requestBody.size()));
        EXPECT_TRUE(e.responded);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.statusText, c.statusText);
        EXPECT_EQ(headerValue(e.responseHeaders, "Content-Type"), "application/json");
        // The header came over the wire and the size is that of the recorded body, so equality
        // shows the body was kept whole: {"ok":true} gives "11".
        EXPECT_EQ(headerValue(e.responseHeaders, "Content-Length"),
                  std::to_string(e.responseBody.size()));
        EXPECT_FALSE(e.responseBody.empty());
        EXPECT_TRUE(std::regex_match(e.startedDateTime, utcMilliseconds)) << e.startedDateTime;
        EXPECT_GE(e.sendMs, 0.0);
        EXPECT_GT(e.waitMs, 0.0);
        EXPECT_GE(e.receiveMs, 0.0);
        // The three phases follow one another within the call, so their sum cannot exceed the time
        // measured around it. Counting any stretch twice could break this.
        EXPECT_LE(e.sendMs + e.waitMs + e.receiveMs, elapsedMs);
        EXPECT_EQ(e.operation, c.operation);
        EXPECT_EQ(e.outcome, c.outcome);
        EXPECT_EQ(e.error, "");
    }
}

// No reply: the entry says so, with the reason, and the scan's outcome for the port.
TEST_F(ExchangeRecording, AnExchangeWithoutReplyIsRecordedToo) {
    const int closed = test::takePort();
    recordExchangesTo(file_.string());
    // The same port given as first and last leaves the scan a single port to try, hence exactly
    // one entry.
    DriverApi api("127.0.0.1", closed, closed);
    EXPECT_EQ(api.connect(), ConnectResult::NotListening);
    // Read while recording is still on: the file has to be a complete recording as soon as
    // connect() returns, not only once recording is stopped.
    const std::vector<RecordedExchange> entries = recorded();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].responded);
    EXPECT_EQ(entries[0].status, 0);
    EXPECT_EQ(entries[0].port, closed);
    EXPECT_EQ(entries[0].operation, "scan");
    // connect() reports NotListening for the call as a whole, while the entry holds what came of
    // this one port.
    EXPECT_EQ(entries[0].outcome, "Refused");
    EXPECT_FALSE(entries[0].error.empty());
}

// Recording again to a file that holds a recording adds to it: several runs, one recording.
// Each recordExchangesTo opens the file afresh, as another process would.
TEST_F(ExchangeRecording, RecordingAgainAddsToTheRecording) {
    struct Case {
        const char* name;
        std::string before;  // the file's text before the first run; none: no file
        std::size_t entriesBefore;
    };
    RecordedExchange earlier;
    earlier.method = "GET";
    earlier.path = "/state";
    earlier.operation = "getState";
    const Case cases[] = {
        {"no file", "", 0},
        {"an empty file", "", 0},
        {"a recording without entries", recordingText({}), 0},
        {"a recording", recordingText({earlier, earlier}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        // The case is recognised by its name, so renaming "no file" would change what is tested.
        if (std::string(c.name) != "no file") {
            writeFile(file_, c.before);
        }
        auto api = connectedClient();
        // The runs make 1, 2 and 3 triggers, 6 in all, so a run that overwrote the one before it
        // would show in the count. For the last case the total is 2 + 6 = 8.
        for (int run = 1; run <= 3; ++run) {
            recordExchangesTo(file_.string());
            for (int trigger = 0; trigger < run; ++trigger) {
                EXPECT_EQ(api->debugTrigger(), TriggerResult::Ok);
            }
            recordExchangesTo("");
        }
        const std::vector<RecordedExchange> entries = recorded();
        ASSERT_EQ(entries.size(), c.entriesBefore + 6);
        // Starts behind the entries that were there before, since those must stay in front of the
        // new ones.
        for (std::size_t i = c.entriesBefore; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].operation, "debugTrigger");
        }
        // The logger is not cleared between cases, so a warning from any case up to this one fails
        // here.
        EXPECT_TRUE(warnings().empty());
    }
}

// A file that cannot be written, and one that is not a recording that ends as one: one warning
// for the file, the file as it was, and every operation as it would be without recording.
TEST_F(ExchangeRecording, AFileThatCannotTakeEntriesWarnsOnceAndChangesNothing) {
    const std::filesystem::path folder = file_.string() + ".folder";
    std::filesystem::create_directories(folder);
    const std::string recording = recordingText({RecordedExchange{}});
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string text;  // written first, unless empty
    };
    // The last case ends with the right tail but begins as something else, so looking only at the
    // end of a file is not enough to accept it. The one cut short is the reverse: it begins well
    // but lacks its last 3 bytes.
    const Case cases[] = {
        {"a folder that does not exist", folder / "missing" / "x.har", ""},
        {"a folder", folder, ""},
        {"not a recording", file_, "hello\n"},
        {"a recording cut short", file_, recording.substr(0, recording.size() - 3)},
        {"other JSON that ends as a recording does", file_, "{\"x\":[\n" + recordingTail()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must bring a warning of its own, so those of the case before are dropped.
        logger_->clear();
        if (!c.text.empty()) {
            writeFile(c.path, c.text);
        }
        auto api = connectedClient();
        recordExchangesTo(c.path.string());
        // Three triggers and a health read make four operations that could each have warned; one
        // warning in all is allowed.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(api->debugTrigger(), TriggerResult::Ok);
        }
        EXPECT_TRUE(api->getHealth().has_value());
        recordExchangesTo("");
        // Collected after recording has stopped, so a second warning given at that point would be
        // counted as well.
        const std::vector<std::string> found = warnings();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find(c.path.string()), std::string::npos) << found[0];
        if (!c.text.empty()) {
            EXPECT_EQ(fileText(c.path), c.text);
        }
    }
    // TearDown removes only file_, so the folder is removed here.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantrel::steamvr
