// Status queries: health, cached detection flag, state with its timestamp, devices, level; and
// the failure rules that every GET operation shares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

#include "steamvr/driver/driver_replies.h"
#include "tests/steamvr/driver/client_fixture.h"
#include "tests/support/process_environment.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ClientFixture;
using test::kNotListeningError;
using ::testing::StartsWith;
using SysTime = std::chrono::system_clock::time_point;

// Exercises a driver client's status queries against a canned local server and checks three
// outcomes: the value returned, the last error text and whether the connection survives. The reply
// tables go through runTable, which connects once and then swaps the served body for each row. The
// failure rules run over kGetOperations, so the six operations are held to the same texts and
// connection effects. The detection flag is tested separately because it caches, does not connect
// by itself and leaves the error text alone. Timestamp parsing needs no server and is checked
// directly, including under other local time zones.
SysTime utc(std::int64_t secondsSinceEpoch) {
    return SysTime(std::chrono::seconds(secondsSinceEpoch));
}

// One row of a reply table: the body, and either the record expected or the failure.
template <typename Record>
struct ReplyCase {
    const char* name;
    const char* body;
    // An expected record and an expected failure share this one field, so a row cannot ask for
    // both.
    std::optional<Record> expected;  // nothing: the reading fails
};

class DriverQueries : public ClientFixture {
protected:
    // Serves each body on `route`, calls `query` on a connected client and compares.
    template <typename Record, std::size_t N, typename Query, typename Expect>
    void runTable(const char* route, const ReplyCase<Record> (&cases)[N], Query query,
                  Expect expectSame) {
        // Connecting comes before the loop because the connection scan itself requests /health.
        // Without it, the first row of the health table would also be the answer to the scan.
        connectClient();
        for (const ReplyCase<Record>& c : cases) {
            SCOPED_TRACE(c.name);
            // Setting a reply for the same method and route replaces the previous row's, so one
            // server serves the whole table.
            driver_->reply("GET", route, 200, c.body);
            const auto result = query(*api_);
            // Checked ahead of the branch because it holds for good and bad bodies alike: an
            // unreadable reply still proves that the driver answered. It also lets the next row
            // query without a new scan.
            EXPECT_TRUE(api_->isConnected());
            if (!c.expected) {
                EXPECT_FALSE(result.has_value());
                // Only the start of the text is compared. The JSON library begins its messages
                // with "[json.exception.", so syntax errors and type errors both match, while the
                // exact error number and wording stay free to differ.
                EXPECT_THAT(api_->getLastError(),
                            StartsWith(std::string("GET ") + route + " parse: [json.exception."));
                continue;
            }
            // A failed assertion returns from runTable, so the result is not dereferenced when
            // empty and the remaining rows do not run.
            ASSERT_TRUE(result.has_value()) << api_->getLastError();
            expectSame(*result, *c.expected);
        }
    }
};

void expectSameHealth(const DriverHealth& a, const DriverHealth& b) {
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.detectionActive, b.detectionActive);
    EXPECT_EQ(a.trainingActive, b.trainingActive);
    EXPECT_EQ(a.audioEnabled, b.audioEnabled);
    EXPECT_EQ(a.driverVersion, b.driverVersion);
}

// The ok field is fixed at true: it is expected of any reply that could be read, even "{}", and
// none of the bodies carries a key for it.
DriverHealth health(bool detection, bool training, bool audio, std::string version) {
    return {true, detection, training, audio, std::move(version)};
}

TEST_F(DriverQueries, HealthReplies) {
    // A missing key and a key of the wrong type are different cases. "{}" gives false flags and an
    // empty version, whereas 1 for a flag or null for the version fails the whole reading. Unknown
    // keys such as "other" are ignored.
    const ReplyCase<DriverHealth> cases[] = {
        {"only the version", R"({"driver_version":"1.4.2"})", health(false, false, false, "1.4.2")},
        {"empty object", "{}", health(false, false, false, "")},
        {"every key",
         R"({"driver_detection_active":true,"driver_training_active":true,)"
         R"("driver_audio_enabled":true,"driver_version":"2","other":1})",
         health(true, true, true, "2")},
        {"number where a flag belongs", R"({"driver_training_active":1})", std::nullopt},
        {"null version", R"({"driver_version":null})", std::nullopt},
        {"array at the top level", "[]", std::nullopt},
        {"string at the top level", R"("ok")", std::nullopt},
        {"not JSON", "ok", std::nullopt},
        {"comments are not JSON", "{/* c */}", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    runTable(
        "/health", cases, [](IDriverApi& api) { return api.getHealth(); }, expectSameHealth);
}

void expectSameState(const DriverState& a, const DriverState& b) {
    EXPECT_EQ(a.driverLoaded, b.driverLoaded);
    EXPECT_EQ(a.steamvrRunning, b.steamvrRunning);
    EXPECT_EQ(a.detectionState, b.detectionState);
    // Both sides are optional, so two empty values compare equal and an empty one differs from any
    // time.
    EXPECT_EQ(a.lastTriggerAt, b.lastTriggerAt);
    EXPECT_EQ(a.lastError, b.lastError);
    EXPECT_EQ(a.audioDeviceId, b.audioDeviceId);
    EXPECT_EQ(a.audioDeviceState, b.audioDeviceState);
}

// Starts from the values that "{}" must produce and lets a row change only what its body sets. A
// row with an empty change therefore also states that the key in its body had no effect.
DriverState stateWith(std::function<void(DriverState&)> change) {
    DriverState state{false, false, "idle", std::nullopt, std::nullopt, "", "ok"};
    change(state);
    return state;
}

TEST_F(DriverQueries, StateReplies) {
    // Two keys are lenient: last_error and last_trigger_at become empty when their value has the
    // wrong type or, for the timestamp, cannot be read. The other keys tested here are strict, so
    // "yes" for driver_loaded or null for detection_state loses the whole record.
    const ReplyCase<DriverState> cases[] = {
        {"empty object gives the missing-key values", "{}", stateWith([](DriverState&) {})},
        {"every key",
         R"({"driver_loaded":true,"steamvr_running":true,"detection_state":"listening",)"
         R"("last_trigger_at":"2024-05-01T12:30:05Z","last_error":"mic lost",)"
         R"("audio_device_id":"dev-1","audio_device_state":"lost"})",
         stateWith([](DriverState& s) {
             s.driverLoaded = true;
             s.steamvrRunning = true;
             s.detectionState = "listening";
             // 2024-05-01 is day 19844 after the epoch: 19844 * 86400 = 1714521600, and 12:30:05
             // adds 45005 seconds.
             s.lastTriggerAt = utc(1714566605);
             s.lastError = "mic lost";
             s.audioDeviceId = "dev-1";
             s.audioDeviceState = "lost";
         })},
        {"last_error null is no error", R"({"last_error":null})", stateWith([](DriverState&) {})},
        {"last_error number is no error", R"({"last_error":3})", stateWith([](DriverState&) {})},
        {"unreadable timestamp drops only the timestamp",
         R"({"last_trigger_at":"2024-05-01T12:30:05.250Z","driver_loaded":true})",
         stateWith([](DriverState& s) { s.driverLoaded = true; })},
        {"timestamp as a number", R"({"last_trigger_at":1714566605})",
         stateWith([](DriverState&) {})},
        {"timestamp null", R"({"last_trigger_at":null})", stateWith([](DriverState&) {})},
        {"string where a flag belongs", R"({"driver_loaded":"yes"})", std::nullopt},
        {"null detection state", R"({"detection_state":null})", std::nullopt},
        {"number as device state", R"({"audio_device_state":0})", std::nullopt},
        {"array at the top level", "[]", std::nullopt},
        {"null at the top level", "null", std::nullopt},
    };
    runTable(
        "/state", cases, [](IDriverApi& api) { return api.getState(); }, expectSameState);
}

void expectSameDevices(const std::vector<AudioDevice>& a, const std::vector<AudioDevice>& b) {
    // Guards the indexing below when the lists differ in length. It returns from this helper only,
    // so runTable goes on to the next row.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].isDefault, b[i].isDefault);
    }
}

TEST_F(DriverQueries, DeviceReplies) {
    using Devices = std::vector<AudioDevice>;
    // The container is read leniently and the entries strictly. A missing, null or non-array
    // "devices" is an empty list, and so is a top-level array, which the other tables treat as a
    // failure. One bad entry fails the whole list: in [{"id":"a"},1] the readable first device is
    // not returned.
    const ReplyCase<Devices> cases[] = {
        {"empty array", R"({"devices":[]})", Devices{}},
        {"no key", "{}", Devices{}},
        {"array at the top level is no list", R"([{"id":"a"}])", Devices{}},
        {"devices null", R"({"devices":null})", Devices{}},
        {"devices an object", R"({"devices":{"id":"a"}})", Devices{}},
        {"entries in the driver's order, missing keys empty",
         R"({"devices":[{"id":"b","name":"Mic B","isDefault":true},{"id":"a"},{}]})",
         Devices{{"b", "Mic B", true}, {"a", "", false}, {"", "", false}}},
        {"an entry that is a number", R"({"devices":[{"id":"a"},1]})", std::nullopt},
        {"an id that is a number", R"({"devices":[{"id":5}]})", std::nullopt},
        {"a default flag that is a number", R"({"devices":[{"isDefault":1}]})", std::nullopt},
    };
    runTable(
        "/devices", cases, [](IDriverApi& api) { return api.getDevices(); }, expectSameDevices);
}

void expectSameLevel(const AudioLevel& a, const AudioLevel& b) {
    // Exact comparison is fine for these floats because values such as 0.5, 7.25 and -12 have
    // exact binary forms.
    EXPECT_EQ(a.rmsNormalized, b.rmsNormalized);
    EXPECT_EQ(a.dbfs, b.dbfs);
}

TEST_F(DriverQueries, LevelReplies) {
    // A missing rms_normalized reads as 0 and a missing dbfs as -60. Numbers are passed on
    // unchanged even outside a plausible range, but -1e39 must fail: it fits a double, yet exceeds
    // the largest float of about 3.4e38. That failure has to carry the JSON library's prefix like
    // the others, since runTable checks it.
    const ReplyCase<AudioLevel> cases[] = {
        {"rms only", R"({"rms_normalized":0.5})", AudioLevel{0.5f, -60.0f}},
        {"integer dbfs", R"({"dbfs":-12})", AudioLevel{0.0f, -12.0f}},
        {"booleans read as 0 and 1", R"({"rms_normalized":true,"dbfs":false})",
         AudioLevel{1.0f, 0.0f}},
        {"neither clamped nor validated", R"({"rms_normalized":7.25,"dbfs":30})",
         AudioLevel{7.25f, 30.0f}},
        {"string dbfs", R"({"dbfs":"-12"})", std::nullopt},
        {"null rms", R"({"rms_normalized":null})", std::nullopt},
        {"beyond the float range", R"({"dbfs":-1e39})", std::nullopt},
        {"array at the top level", "[0.5]", std::nullopt},
    };
    runTable(
        "/telemetry/level", cases, [](IDriverApi& api) { return api.getLevel(); }, expectSameLevel);
}

// ---- Failure rules shared by the GET operations ----

struct GetOperation {
    // Used both to set the canned reply and to build the expected error text, so it must match the
    // client's route exactly.
    const char* route;
    std::function<bool(IDriverApi&)> call;  // true when the result holds a value
};

// Reducing each result to a bool lets one loop run operations with different record types. An
// operation added here is held to all the shared failure rules below.
const GetOperation kGetOperations[] = {
    {"/health", [](IDriverApi& api) { return api.getHealth().has_value(); }},
    {"/state", [](IDriverApi& api) { return api.getState().has_value(); }},
    {"/settings", [](IDriverApi& api) { return api.getSettings().has_value(); }},
    {"/devices", [](IDriverApi& api) { return api.getDevices().has_value(); }},
    {"/telemetry/level", [](IDriverApi& api) { return api.getLevel().has_value(); }},
    {"/training/progress", [](IDriverApi& api) { return api.getTrainingProgress().has_value(); }},
};

TEST_F(DriverQueries, StatusOtherThan200KeepsTheConnection) {
    connectClient();
    for (const GetOperation& op : kGetOperations) {
        SCOPED_TRACE(op.route);
        // "{}" is a readable body for /health, /state and /devices, as the tables above show, so
        // there it is the status alone that causes the failure.
        driver_->reply("GET", op.route, 503, "{}");
        EXPECT_FALSE(op.call(*api_));
        // The text does not include the status, and it is the same one that a missing response
        // produces. Only isConnected tells the two apart.
        EXPECT_EQ(api_->getLastError(), std::string("GET ") + op.route + " failed");
        EXPECT_TRUE(api_->isConnected());
    }
    // Redirects are not followed.
    driver_->reply("GET", "/state", 302, "{}");
    EXPECT_FALSE(api_->getState().has_value());
    EXPECT_EQ(api_->getLastError(), "GET /state failed");
}

TEST_F(DriverQueries, NoResponseClearsTheConnectionAndKeepsThePort) {
    // A driver for each operation, stopped once connected.
    forEachWithFreshClient(kGetOperations, [&](const GetOperation& op) {
        SCOPED_TRACE(op.route);
        connectClient();
        // Stopping must follow connecting. In the other order the scan would fail and the
        // operation would never send its request.
        stopDriver();
        EXPECT_FALSE(op.call(*api_));
        EXPECT_EQ(api_->getLastError(), std::string("GET ") + op.route + " failed");
        EXPECT_FALSE(api_->isConnected());
        EXPECT_EQ(api_->getPort(), port_);
    });
}

TEST_F(DriverQueries, WithoutADriverNothingIsSentAndConnectsTextStands) {
    auto api = clientWithoutDriver();
    // One client serves the whole loop, because a failed connect leaves it disconnected and the
    // next operation tries again. The text stays that of the connect step, not "GET ... failed".
    for (const GetOperation& op : kGetOperations) {
        SCOPED_TRACE(op.route);
        EXPECT_FALSE(op.call(*api));
        EXPECT_EQ(api->getLastError(), kNotListeningError);
        EXPECT_FALSE(api->isConnected());
    }
}

TEST_F(DriverQueries, QueryAfterALostConnectionScansAgain) {
    connectClient();
    answerTooLate("GET", "/state", 250ms);  // a read time-out
    EXPECT_FALSE(api_->getState().has_value());
    EXPECT_EQ(api_->getLastError(), "GET /state failed");
    EXPECT_FALSE(api_->isConnected());

    // The old server has to go first, since the new one takes over the same port.
    stopDriver();
    driver_ = std::make_unique<test::CannedServer>(port_);
    // The scan needs this answer before the client will send the /state request.
    driver_->reply("GET", "/health", 200, "{}");
    driver_->reply("GET", "/state", 200, R"({"driver_loaded":true})");
    const auto state = api_->getState();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->driverLoaded);
    // The count belongs to the new server object, so the connection made at the start of the test
    // is not part of it.
    EXPECT_EQ(driver_->count("GET", "/health"), 1);  // the scan
    // A success leaves the earlier failure text.
    EXPECT_EQ(api_->getLastError(), "GET /state failed");
}

TEST_F(DriverQueries, ParseFailureKeepsTheConnection) {
    connectClient();
    // The array itself is valid, but its element is a number where an object is needed, so the
    // failure comes from reading and not from transport.
    driver_->reply("GET", "/devices", 200, R"({"devices":[1]})");
    EXPECT_FALSE(api_->getDevices().has_value());
    EXPECT_THAT(api_->getLastError(), StartsWith("GET /devices parse: "));
    EXPECT_TRUE(api_->isConnected());
}

TEST_F(DriverQueries, QueriesConnectFirstAndUseTheirOwnRoutes) {
    // No connectClient here: the query has to make the connection on its own, which is why two
    // requests are expected below.
    driver_->reply("GET", "/telemetry/level", 200, R"({"rms_normalized":0.25})");
    const auto level = api_->getLevel();
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->rmsNormalized, 0.25f);
    EXPECT_TRUE(api_->isConnected());
    const auto requests = driver_->requests();
    // Stops the test before the indexing if the scan or the query is missing, and also rules out
    // extra requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/health");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/telemetry/level");
    EXPECT_EQ(requests[1].body, "");
}

// ---- isDetectionActive ----

TEST_F(DriverQueries, DetectionFlagIsCachedForOneSecond) {
    connectClient();
    driver_->reply("GET", "/health", 200, R"({"driver_detection_active":true})");
    // Taken before the first query, so the time measured from here is never shorter than the age
    // of the cached value.
    const auto first = std::chrono::steady_clock::now();
    EXPECT_TRUE(api_->isDetectionActive());
    std::this_thread::sleep_for(200ms);
    driver_->reply("GET", "/health", 200, R"({"driver_detection_active":false})");
    const bool cached = api_->isDetectionActive();
    // The clock is read after the second call. Under 900 ms the one-second cache cannot have
    // expired yet; beyond that a fresh value would be legitimate, so the test skips instead of
    // failing.
    if (std::chrono::steady_clock::now() - first >= 900ms) {
        GTEST_SKIP() << "machine too slow to tell the cache apart";
    }
    EXPECT_TRUE(cached);
    EXPECT_EQ(driver_->count("GET", "/health"), 2);  // the scan and one query

    // Waits past the one-second limit, with 200 ms to spare for the time the first query itself
    // took.
    std::this_thread::sleep_until(first + 1200ms);
    EXPECT_FALSE(api_->isDetectionActive());
    EXPECT_EQ(driver_->count("GET", "/health"), 3);
}

TEST_F(DriverQueries, DetectionFlagWithoutConnectionSendsNothing) {
    // The driver is running, yet the flag does not go looking for it, unlike the GET operations.
    // The second call shows that repeating the question does not start a scan either.
    EXPECT_FALSE(api_->isDetectionActive());
    EXPECT_FALSE(api_->isDetectionActive());
    EXPECT_FALSE(api_->isConnected());
    EXPECT_EQ(api_->getLastError(), "");
    EXPECT_TRUE(driver_->requests().empty());
}

TEST_F(DriverQueries, DetectionFlagReadsOnlyItsKey) {
    connectClient();
    // getHealth refuses this reply; the detection flag does not look at the other key.
    driver_->reply("GET", "/health", 200,
                   R"({"driver_detection_active":true,"driver_training_active":1})");
    EXPECT_FALSE(api_->getHealth().has_value());
    EXPECT_THAT(api_->getLastError(), StartsWith("GET /health parse: "));
    // The cache is still cold, so true can only come from the reply that getHealth has just
    // refused.
    EXPECT_TRUE(api_->isDetectionActive());
}

TEST_F(DriverQueries, DetectionFlagFailuresReadFalseAndChangeNothing) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    // Each body holds something a loose reader could take for true, so a false result shows that
    // the reply was refused.
    const Case cases[] = {
        {"status 500", 500, R"({"driver_detection_active":true})"},
        {"not JSON", 200, "true"},
        {"array at the top level", 200, "[true]"},
        {"wrong type", 200, R"({"driver_detection_active":"yes"})"},
    };
    // A fresh client for each case, so the cache is cold.
    forEachWithFreshClient(cases, [&](const Case& c) {
        SCOPED_TRACE(c.name);
        connectClient();
        // Set after connecting, because the scan uses /health too and would otherwise meet the bad
        // reply.
        driver_->reply("GET", "/health", c.status, c.body);
        EXPECT_FALSE(api_->isDetectionActive());
        EXPECT_EQ(api_->getLastError(), "");
        EXPECT_TRUE(api_->isConnected());
    });
    // Starts over with a new pair, since the last case has already used its client's cache.
    startDriverAndClient();
    connectClient();
    stopDriver();
    EXPECT_FALSE(api_->isDetectionActive());
    EXPECT_TRUE(api_->isConnected());  // never cleared by this query
    EXPECT_EQ(api_->getLastError(), "");
}

// ---- parseUtcTimestamp ----

TEST(ParseUtcTimestamp, ReadsTheFullFormAsUtc) {
    struct Case {
        const char* name;
        // Held as JSON because the parser takes a JSON value, so numbers, null and objects go
        // through the same call as text.
        json value;
        // Failure is an empty optional, not a special number: -1 is a valid result, one second
        // before the epoch.
        std::optional<std::int64_t> seconds;
    };
    // Fields are checked one by one, but the day is not checked against its month: 30 February
    // 2024 becomes 1 March, 19783 * 86400 = 1709251200. Second 60 is accepted and rolls into the
    // next minute, while 61 is refused. The outer limits come from a signed 64-bit count of
    // nanoseconds, which ends at about 9223372036.85 seconds, so 9223372036 fits and one second
    // more does not.
    const Case cases[] = {
        {"the epoch", "1970-01-01T00:00:00Z", 0},
        {"an instant of 2024", "2024-05-01T12:30:05Z", 1714566605},
        {"anything after the Z ignored", "2024-05-01T12:30:05Zjunk", 1714566605},
        {"leap day", "2024-02-29T00:00:00Z", 1709164800},
        {"one second before the epoch", "1969-12-31T23:59:59Z", -1},
        {"before the epoch", "1900-01-01T00:00:00Z", -2208988800},
        {"day past the month's end rolls over", "2024-02-30T00:00:00Z", 1709251200},
        {"leap second rolls over", "2024-01-31T23:59:60Z", 1706745600},
        {"last representable second", "2262-04-11T23:47:16Z", 9223372036},
        {"first representable second", "1677-09-21T00:12:44Z", -9223372036},
        {"past the clock's range", "2262-04-11T23:47:17Z", std::nullopt},
        {"before the clock's range", "1677-09-21T00:12:43Z", std::nullopt},
        {"fractional seconds", "2024-05-01T12:30:05.250Z", std::nullopt},
        {"numeric offset", "2024-05-01T12:30:05+02:00", std::nullopt},
        {"ends before the Z", "2024-05-01T12:30:05", std::nullopt},
        {"lower-case z", "2024-05-01T12:30:05z", std::nullopt},
        {"space for T", "2024-05-01 12:30:05Z", std::nullopt},
        {"short month", "2024-5-01T12:30:05Z", std::nullopt},
        {"month 13", "2024-13-01T12:30:05Z", std::nullopt},
        {"day 0", "2024-05-00T12:30:05Z", std::nullopt},
        {"hour 24", "2024-05-01T24:00:00Z", std::nullopt},
        {"minute 60", "2024-05-01T12:60:00Z", std::nullopt},
        {"second 61", "2024-05-01T12:30:61Z", std::nullopt},
        {"sign in a field", "2024-05-01T12:-3:05Z", std::nullopt},
        {"empty text", "", std::nullopt},
        {"a number", 1714566605, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"an object", json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseUtcTimestamp(c.value);
        if (!c.seconds) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, utc(*c.seconds));
    }
}

TEST(ParseUtcTimestamp, IgnoresTheLocalTimeZone) {
    test::ScopedTimeZone local;
    // In these zone strings a positive number lies west of UTC, so EST5 is five hours behind and
    // NZST-12 twelve ahead. Read as local time in the second zone, the May instant would fall in
    // daylight time, four hours behind, and give 1714581005.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        SCOPED_TRACE(zone);
        local.set(zone);
        EXPECT_EQ(parseUtcTimestamp("2024-05-01T12:30:05Z"), utc(1714566605));
        // Half an hour after US Eastern clocks jump at 07:00 UTC, where a correction by a fixed
        // zone offset could be an hour out.
        EXPECT_EQ(parseUtcTimestamp("2024-03-10T07:30:00Z"), utc(1710055800));  // US DST change
    }
}

}  // namespace
}  // namespace vantrel::steamvr
