// The substitute's journal and its starting state: what a client sent, line by line, read back
// from the file while the substitute runs; and the --state document, accepted or refused.
#include "tools/driver_sim/journal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time_text.h"
#include "tests/support/ports.h"
#include "tests/support/process_environment.h"
#include "tests/tools/driver_sim/sim_client.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/driver_sim/initial_state.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using test::rawExchange;
using test::replyJson;
using test::simRequest;

// The process id in the name keeps test programs that run at the same time out of each other's
// files. Within one process the same name gives the same path again, so each test needs its own
// name or has to remove the file first.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(test::processId()) + ".jsonl"))
        .string();
}

// Reads the file from its start on each call, even while a journal still has it open. A file that
// is missing gives an empty list, not an error, so callers check the number of lines.
std::vector<json> readJournal(const std::string& path) {
    std::vector<json> lines;
    // Binary mode keeps line ends from being translated, so the test parses what was really
    // written.
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(json::parse(line));  // a line that is not JSON fails the test here
    }
    return lines;
}

// A substitute whose request log feeds a journal file, as the program's --journal does.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal appends to a file that exists, so one left behind by an earlier run with the
        // same process id would spoil the line counts.
        std::remove(path_.c_str());
        ASSERT_TRUE(journal_.open(path_)) << journal_.lastError();
        SimOptions options;
        options.portStart = ports_.first;
        options.portEnd = ports_.last();
        options.samplesPerSecond = 0;
        // The callback writes through `this`, so the fixture and its journal must outlive the
        // substitute that calls it. The journal is therefore opened before the substitute starts.
        options.requestLog = [this](const RequestLogEntry& entry) { journal_.write(entry); };
        sim_ = std::make_unique<DriverSim>(options);
        ASSERT_TRUE(sim_->start()) << sim_->lastError();
    }
    void TearDown() override {
        // The substitute goes first: once it is destroyed, nothing calls the callback any more,
        // and the file can be removed.
        sim_.reset();
        std::remove(path_.c_str());
    }

    std::vector<json> lines() const { return readJournal(path_); }

    // Sends `request` as raw bytes, expects a reply, and gives the one journal line it added
    // (null, with a failure, when it added none or several).
    json lineOfRawRequest(const std::string& request) const {
        // The count is taken from the file before sending, so the helper also works after earlier
        // requests: with 3 lines before, there must be exactly 4 afterwards.
        const std::size_t before = lines().size();
        // Waits for the reply before the file is read again. The tests count on a request's line
        // being in the file by the time its client is done.
        EXPECT_FALSE(rawExchange(sim_->port(), request).empty());
        const auto all = lines();
        if (all.size() != before + 1) {
            // ASSERT macros return without a value and cannot be used in a function that returns
            // json. The failure is recorded here, and the null result lets the caller stop.
            ADD_FAILURE() << "the request added " << all.size() - before << " journal lines";
            return json();
        }
        return all.back();
    }

    const test::Ports ports_ = test::takePorts(2);
    const std::string path_ = tempPath("vantrel-journal-test");
    // Declared before sim_, so it is also destroyed after it: the request callback has a journal
    // to write to for as long as the substitute exists.
    RequestJournal journal_;
    // A pointer because the options, with their ports and callback, are only put together in
    // SetUp, and because TearDown has to end the substitute early.
    std::unique_ptr<DriverSim> sim_;
};

TEST_F(JournalTest, EveryRequestOfACheckAppearsOnceInOrderWithItsStatus) {
    // The range starts at the port the substitute really took, so the scan meets it at once and
    // asks for /health there a single time.
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(ports_.last());
    const test::CtlRun run = test::runCtl({"--ports", ports, "check"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    using Request = std::tuple<std::string, std::string, int>;
    // /health appears twice: once from the scan and once from the check itself. A change to what
    // the check asks for, or in which order, has to be repeated here.
    const std::vector<Request> expected = {
        {"GET", "/health", 200},  // the scan finds the driver on its first port
        {"GET", "/status", 200},
        {"GET", "/health", 200},
        {"GET", "/state", 200},
        {"GET", "/devices", 200},
        {"GET", "/telemetry/level", 200},
        {"GET", "/settings", 200},
        {"GET", "/training/progress", 200},
    };
    std::vector<Request> journalled;
    for (const json& line : lines()) {
        // at() throws when a key is missing, and so does the conversion when a value has the wrong
        // type, so a malformed line fails the test instead of comparing as a default.
        journalled.emplace_back(line.at("method"), line.at("path"), line.at("status"));
    }
    // Comparing whole lists catches a missing, repeated or reordered request, not just a wrong
    // status.
    EXPECT_EQ(journalled, expected);
}

TEST_F(JournalTest, ALineHoldsTheRequestAndItsReply) {
    const std::string body = R"({"sensitivity":0.5})";
    const auto reply = simRequest(sim_->port(), "POST", "/training/recompute", body);
    ASSERT_TRUE(reply);
    const auto all = lines();
    ASSERT_EQ(all.size(), 1u);
    const json& line = all.front();

    // The exact set of keys is compared, so a field added to the journal fails here until it is
    // listed below.
    std::vector<std::string> keys;
    for (const auto& item : line.items()) {
        keys.push_back(item.key());
    }
    // Sorted so that the comparison does not depend on the order in which the line holds its keys.
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expectedKeys = {"content_type", "dropped", "elapsed_ms",
                                                   "method",       "path",    "reply_body",
                                                   "request_body", "status",  "time"};
    EXPECT_EQ(keys, expectedKeys);  // no "_base64" field for valid texts
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["content_type"], "application/json");
    EXPECT_EQ(line["request_body"], body);
    // Status and body are compared with what the client received, not with fixed values, so the
    // test holds whatever the substitute answers to a recompute.
    EXPECT_EQ(line["status"], reply->status);
    EXPECT_EQ(line["reply_body"], reply->body);
    EXPECT_EQ(line["dropped"], false);
    EXPECT_GE(line["elapsed_ms"].get<double>(), 0.0);

    // "YYYY-MM-DDTHH:MM:SS.mmmZ", within a generous margin of now.
    const std::string time = line["time"];
    // 24 characters: 19 up to the seconds, 4 for the point and milliseconds, 1 for the Z. The size
    // is asserted first because the next lines index into the text.
    ASSERT_EQ(time.size(), 24u) << time;
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time.back(), 'Z');
    // The milliseconds are cut out and the Z put back, which leaves a timestamp in whole seconds
    // for the parser.
    const auto when = common::parseUtcTimestampText(time.substr(0, 19) + "Z");
    ASSERT_TRUE(when) << time;
    // The absolute difference is used, so a time too far ahead fails just like one too far back,
    // for instance local time written as UTC in a zone hours away.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *when), std::chrono::hours(1));
}

TEST_F(JournalTest, AReplyThatWasNeverSentIsJournalledAsDropped) {
    // One path loses its reply and another is only slowed, which shows that a late reply is not
    // mistaken for a dropped one.
    ASSERT_TRUE(sim_->setDropFault("GET", "/state"));
    ASSERT_TRUE(sim_->setDelayFault("GET", "/devices", std::chrono::milliseconds(50)));
    // The client sees no reply at all, so the journal is the only place that shows the request
    // arrived.
    EXPECT_FALSE(simRequest(sim_->port(), "GET", "/state"));
    EXPECT_TRUE(simRequest(sim_->port(), "GET", "/devices"));
    const auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["path"], "/state");
    // 0 is no HTTP status; it marks a request that was never answered, together with the dropped
    // flag and an empty reply body.
    EXPECT_EQ(all[0]["status"], 0);
    EXPECT_EQ(all[0]["dropped"], true);
    EXPECT_EQ(all[0]["reply_body"], "");
    EXPECT_EQ(all[1]["status"], 200);
    EXPECT_GE(all[1]["elapsed_ms"].get<double>(), 50.0);  // the delay is part of the request
}

// Requests that a strict server refuses are journaled like any other: method, path, status
// and the refusal's body.
TEST_F(JournalTest, RefusedRequestsAreJournaledLikeAnyOther) {
    struct Case {
        const char* name;
        std::string request;
        const char* method;
        const char* path;
        int status;
    };
    // For an unknown method or HTTP version the parser reports an empty method and path, yet the
    // journal line must still name them: "BREW", "/pot" and 501. The last two rows are answered
    // with 200 and show that unusual but valid requests take the same way.
    const Case cases[] = {
        {"lengths that differ",
         "POST /debug/trigger HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: "
         "5\r\n\r\nhello",
         "POST", "/debug/trigger", 400},
        {"length and chunked",
         "PUT /settings HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n{}",
         "PUT", "/settings", 400},
        {"no Host", "GET /state HTTP/1.1\r\n\r\n", "GET", "/state", 400},
        {"unknown method", "BREW /pot HTTP/1.1\r\nHost: a\r\n\r\n", "BREW", "/pot", 501},
        {"HTTP/2.0", "GET /health HTTP/2.0\r\nHost: a\r\n\r\n", "GET", "/health", 505},
        {"HEAD", "HEAD /health HTTP/1.1\r\nHost: a\r\n\r\n", "HEAD", "/health", 200},
        {"bare LF line ends", "GET /health HTTP/1.1\nHost: a\n\n", "GET", "/health", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json line = lineOfRawRequest(c.request);
        // The helper gives null after a failure, and looking up keys in that would not work, so
        // the test stops here.
        ASSERT_TRUE(line.is_object());
        EXPECT_EQ(line["method"], c.method);
        EXPECT_EQ(line["path"], c.path);
        EXPECT_EQ(line["status"], c.status);
        // This holds for the HEAD row too: the line keeps a reply body although a reply to HEAD is
        // sent without one.
        EXPECT_FALSE(line["reply_body"].get<std::string>().empty()) << line.dump();
    }
}

// JSON text must be valid UTF-8, so such a field is written twice: readable with replacement
// characters, and exact under the same name with "_base64" added.
TEST_F(JournalTest, TextsThatAreNotUtf8AreKeptByteForByte) {
    struct Case {
        const char* name;
        std::string request;  // raw bytes on the wire
        const char* field;
        std::string bytes;  // what the field must give back
    };
    // Each row breaks UTF-8 in a different way. In the second, "%C3%A9" is a valid character, but
    // "%C3%28" decodes to a lead byte followed by "(", so one bad byte is enough to bring in the
    // exact copy. The body row holds 3 bytes, C0 80 and "{", to match its Content-Length.
    const Case cases[] = {
        {"raw bytes in the path", "GET /\xff\xfe/x HTTP/1.1\r\nHost: a\r\n\r\n", "path",
         "/\xff\xfe/x"},
        {"percent-encoded bytes in the path", "GET /caf%C3%A9%C3%28 HTTP/1.1\r\nHost: a\r\n\r\n",
         "path", "/caf\xc3\xa9\xc3\x28"},
        {"a body that is not UTF-8",
         "POST /training/recompute HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
         "Content-Length: 3\r\n\r\n\xc0\x80{",
         "request_body", "\xc0\x80{"},
        {"a content type that is not UTF-8",
         "POST /debug/trigger HTTP/1.1\r\nHost: a\r\nContent-Type: text/\xe9\r\n"
         "Content-Length: 0\r\n\r\n",
         "content_type", "text/\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json line = lineOfRawRequest(c.request);
        ASSERT_TRUE(line.is_object());
        const std::string base64Key = std::string(c.field) + "_base64";
        ASSERT_TRUE(line.contains(base64Key)) << line.dump();
        // The expected value comes from the journal's own encoder, which is checked against fixed
        // texts in JournalBase64 below.
        EXPECT_EQ(line[base64Key], base64(c.bytes));
        // The three bytes searched for are U+FFFD in UTF-8.
        EXPECT_NE(line[c.field].get<std::string>().find("\xef\xbf\xbd"), std::string::npos)
            << "the readable field marks each invalid byte with U+FFFD";
    }
}

TEST(JournalFile, AppendsToWhatIsThereAndTellsAFileItCannotOpen) {
    const std::string path = tempPath("vantrel-journal-append");
    { std::ofstream(path) << "{\"earlier\":true}\n"; }
    RequestJournal journal;
    ASSERT_TRUE(journal.open(path)) << journal.lastError();
    // Handed straight to the journal with no substitute running; the fields not set here keep
    // their defaults.
    HttpLogEntry entry;
    entry.method = "GET";
    entry.path = "/health";
    entry.status = 200;
    ASSERT_TRUE(journal.write(entry)) << journal.lastError();
    // Read while the journal is still open, so write() must have brought the line to the file by
    // the time it returns.
    const auto all = readJournal(path);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["earlier"], true);
    EXPECT_EQ(all[1]["path"], "/health");
    std::remove(path.c_str());

    RequestJournal refused;
    // A folder exists but cannot be opened for writing, which makes open() fail without depending
    // on file permissions.
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_FALSE(refused.open(folder));
    EXPECT_NE(refused.lastError().find(folder), std::string::npos) << refused.lastError();
}

TEST(JournalBase64, MatchesTheStandardVectors) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // The first rows cover each remainder of the length divided by 3: one byte left over gives
    // "==", two give "=", none gives no padding. The last passes its size because of the nul: FF
    // FE 00 splits into 63, 63, 56 and 0, which is "//4A", and a signed char handled wrongly would
    // show up there.
    const Case cases[] = {
        {"nothing", "", ""},
        {"one byte", "f", "Zg=="},
        {"two bytes", "fo", "Zm8="},
        {"three bytes", "foo", "Zm9v"},
        {"four bytes", "foob", "Zm9vYg=="},
        {"five bytes", "fooba", "Zm9vYmE="},
        {"six bytes", "foobar", "Zm9vYmFy"},
        {"high bytes and a nul", std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64(c.bytes), c.text);
    }
}

// ---- The starting state ----

TEST(InitialState, ADocumentSetsWhatTheDriverReportsFromItsFirstReply) {
    const test::Ports ports = test::takePorts(2);
    SimOptions options;
    options.portStart = ports.first;
    options.portEnd = ports.last();
    std::string error;
    // The document only fills the options, so it has to be applied before the substitute is built
    // from them.
    ASSERT_TRUE(applyStateDocument(R"({
        "steamvr_running": false, "driver_loaded": false, "driver_detection_active": false,
        "detection_state": "paused", "driver_audio_enabled": false, "audio_device_id": "usb-mic",
        "audio_device_state": "missing", "last_error": "capture device lost",
        "devices": [{"id": "usb-mic", "name": "USB Microphone", "isDefault": true}],
        "settings": {"version": 1, "detection": {"sensitivity": 0.25}}})",
                                   options, error))
        << error;
    DriverSim sim(options);
    ASSERT_TRUE(sim.start()) << sim.lastError();

    // The document's keys are flat, but the driver spreads them over its replies: most come back
    // from /state, two from /health, and devices and settings each have a path of their own.
    const json state = replyJson(simRequest(sim.port(), "GET", "/state"));
    EXPECT_EQ(state["steamvr_running"], false);
    EXPECT_EQ(state["driver_loaded"], false);
    EXPECT_EQ(state["detection_state"], "paused");
    EXPECT_EQ(state["audio_device_id"], "usb-mic");
    EXPECT_EQ(state["audio_device_state"], "missing");
    EXPECT_EQ(state["last_error"], "capture device lost");
    const json health = replyJson(simRequest(sim.port(), "GET", "/health"));
    EXPECT_EQ(health["driver_audio_enabled"], false);
    EXPECT_EQ(health["driver_detection_active"], false);
    const json devices = replyJson(simRequest(sim.port(), "GET", "/devices"));
    EXPECT_EQ(devices["devices"].size(), 1u);
    EXPECT_EQ(devices["devices"][0]["id"], "usb-mic");
    const json settings = replyJson(simRequest(sim.port(), "GET", "/settings"));
    // Compared as float, with a value that binary floating point holds exactly.
    EXPECT_FLOAT_EQ(settings["detection"]["sensitivity"].get<float>(), 0.25f);
    EXPECT_EQ(settings["detection"]["fftSize"], 2048);  // a missing field takes its default

    // The error clears as the driver's own would.
    EXPECT_EQ(simRequest(sim.port(), "POST", "/state/clear-error")->status, 200);
    // Cleared means null, not an empty text.
    EXPECT_TRUE(replyJson(simRequest(sim.port(), "GET", "/state"))["last_error"].is_null());
}

TEST(InitialState, AnEmptyDocumentKeepsTheSubstitutesOwnState) {
    SimOptions options;
    options.lastError = "from the command line";
    std::string error;
    ASSERT_TRUE(applyStateDocument("{}", options, error)) << error;
    // A key that is absent leaves the option as it was, so an error given elsewhere survives an
    // empty document.
    EXPECT_EQ(options.lastError, "from the command line");
    EXPECT_TRUE(options.initial.steamvrRunning);
    // Unset is not the same as an empty list: it says that the document named no devices.
    EXPECT_FALSE(options.initial.devices);
    ASSERT_TRUE(applyStateDocument(R"({"last_error": null})", options, error)) << error;
    // An explicit null does remove the text, unlike the missing key above.
    EXPECT_FALSE(options.lastError);
}

TEST(InitialState, ABadDocumentIsRefusedWithItsReasonAndChangesNothing) {
    struct Case {
        const char* name;
        std::string document;
        const char* reason;
    };
    // The reasons are parts of the full message and lead to the exact spot: devices[1].id counts
    // from 0 and skips the valid first device. In the last row a valid "steamvr_running": false
    // stands before the bad flag, so a reader that stored values as it went would fail the check
    // below.
    const Case cases[] = {
        {"empty text", "", "not valid JSON"},
        {"trailing comma", "{\"steamvr_running\": false,}", "not valid JSON"},
        {"an array", "[]", "must be a JSON object"},
        {"misspelt key", R"({"steamvr_runing": false})",
         "unknown key \"steamvr_runing\" (keys: steamvr_running"},
        {"running flag a number", R"({"steamvr_running": 0})",
         "\"steamvr_running\" must be true or false"},
        {"detection state null", R"({"detection_state": null})",
         "\"detection_state\" must be a text"},
        {"last error a number", R"({"last_error": 3})", "\"last_error\" must be a text or null"},
        {"devices an object", R"({"devices": {}})", "\"devices\" must be an array"},
        {"device a text", R"({"devices": ["mic"]})", "devices[0] must be an object"},
        {"device id a number", R"({"devices": [{"id": "a"}, {"id": 7}]})",
         "devices[1].id must be a text"},
        {"default flag a text", R"({"devices": [{"isDefault": "yes"}]})",
         "devices[0].isDefault must be true or false"},
        {"settings an array", R"({"settings": []})",
         "\"settings\" must be a configuration document"},
        {"settings without a version", R"({"settings": {"detection": {}}})", "settings.version"},
        {"settings out of range",
         R"({"settings": {"version": 1, "detection": {"sensitivity": 2}}})",
         "settings.detection.sensitivity must be"},
        {"audio flag a text", R"({"steamvr_running": false, "driver_audio_enabled": "no"})",
         "\"driver_audio_enabled\" must be true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each row, so a change let through by one document cannot affect the
        // next.
        SimOptions options;
        options.lastError = "kept";
        std::string error;
        EXPECT_FALSE(applyStateDocument(c.document, options, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(options.initial.steamvrRunning);  // a refused document changes nothing
        // Set to a value that is not the default, so a reset shows up as well as an overwrite.
        EXPECT_EQ(options.lastError, "kept");
    }
}

TEST(InitialState, AFileThatCannotBeReadIsNamedInTheError) {
    SimOptions options;
    std::string error;
    const std::string missing = tempPath("vantrel-no-such-state");
    EXPECT_FALSE(applyStateFile(missing, options, error));
    // The whole text is compared, so the path must come first and the reason after it.
    EXPECT_EQ(error, missing + ": cannot open the file");
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_FALSE(applyStateFile(folder, options, error));
    // A folder gets a reason of its own, not the one for a file that cannot be opened.
    EXPECT_EQ(error, folder + ": is a directory");
}

}  // namespace
}  // namespace vantrel::sim
