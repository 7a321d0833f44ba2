// The client core against real loopback servers: the port scan, the status probe, the trigger,
// and how a socket is prepared for a loopback connect.
#include "steamvr/driver/driver_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "steamvr/driver/http_request.h"
#include "steamvr/driver/loopback_host.h"

#include "tests/support/canned_server.h"
#include "tests/support/driver_texts.h"
#include "tests/support/fault_server.h"
#include "tests/support/ports.h"
#include "tests/support/recording_logger.h"
#include "tests/support/set_up.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using common::LogLevel;
using test::CannedServer;
using test::Fault;
using test::FaultServer;
using test::takePort;
using test::takePorts;

// Serves the three routes used here: the scan asks /health, checkStatus() asks /status and
// debugTrigger() posts to /debug/trigger. A failed bind is reported by a non-fatal EXPECT, since
// ASSERT cannot be used in a function that returns a value, so the caller gets a server object
// even then. A test changes an answer later by calling reply() again for the same route.
std::unique_ptr<CannedServer> healthyDriver(int port) {
    auto server = std::make_unique<CannedServer>(port);
    EXPECT_TRUE(server->running()) << "cannot bind 127.0.0.1:" << port;
    server->reply("GET", "/health", 200);
    server->reply("GET", "/status", 200);
    server->reply("POST", "/debug/trigger", 200);
    return server;
}

// A healthy driver and a client that has connected to it, for the tests whose step comes after
// the connect. `api` is null when set-up failed.
struct Connected {
    // Declared before `api` so that it is destroyed after it: a connected client disconnects in
    // its destructor, and its driver still exists at that point.
    std::unique_ptr<CannedServer> driver;
    std::unique_ptr<DriverApi> api;
};

// Set-up: the scan gives the driver 100 ms to answer, which a busy machine can miss, so a missed
// attempt starts the driver and the client again; the one that connects leaves what a first-time
// connect leaves (one GET /health, no error text).
Connected connectedToHealthyDriver(int port) {
    Connected connected;
    const bool ok = test::retrySetUp("connect to the driver on port " + std::to_string(port), [&] {
        // The old server has to be gone before healthyDriver() binds the same port. The assignment
        // alone would build the new server first and destroy the old one afterwards, so the two
        // would compete for the port.
        connected.driver.reset();
        connected.driver = healthyDriver(port);
        // A success does not clear an earlier error text (see LastErrorSurvivesALaterSuccess), so
        // reusing the client of a missed attempt would break the tests that expect an empty text
        // after set-up.
        connected.api = std::make_unique<DriverApi>("127.0.0.1", port, port);
        return connected.api->connect() == ConnectResult::Ok;
    });
    EXPECT_TRUE(ok);
    // A failed set-up is recorded above without ending the test, so the null `api` is what tells
    // the caller to stop. Each caller checks it with ASSERT_TRUE before using the client.
    if (!ok) {
        connected.api.reset();
    }
    return connected;
}

// Counts lines whose level and whole text both match; a message that merely contains `text` does
// not count.
int countMessages(const test::RecordingLogger& logger, LogLevel level, const std::string& text) {
    int n = 0;
    for (const auto& line : logger.lines()) {
        n += (line.level == level && line.message == text) ? 1 : 0;
    }
    return n;
}

TEST(DriverApiScan, FindsTheDriverOnTheThirdPortAndLogsEachTry) {
    // Installed before the client is built, because the constructor's own Debug line is the first
    // one expected below.
    test::ScopedRecordingLogger log;
    const int first = takePorts(4).first;
    // The driver sits on the third of four ports, so the scan has to pass two refusals and then
    // stop. With first = 9000 it tries 9000, 9001 and 9002, and a line for 9003 would be one too
    // many.
    auto driver = healthyDriver(first + 2);
    DriverApi api("127.0.0.1", first, first + 3);

    EXPECT_EQ(api.connect(), ConnectResult::Ok);
    EXPECT_TRUE(api.isConnected());
    EXPECT_EQ(api.getPort(), first + 2);
    EXPECT_EQ(api.getLastError(), "");

    const std::string range = std::to_string(first) + "-" + std::to_string(first + 3);
    std::vector<test::LoggedLine> expected = {
        {LogLevel::Debug, "DriverApi created (host: 127.0.0.1, ports: " + range + ")"},
        {LogLevel::Info, "Connecting to Vantrel driver..."},
        {LogLevel::Debug, "Trying port " + std::to_string(first) + "..."},
        {LogLevel::Debug, "Trying port " + std::to_string(first + 1) + "..."},
        {LogLevel::Debug, "Trying port " + std::to_string(first + 2) + "..."},
        {LogLevel::Info, "Connected to Vantrel driver on port " + std::to_string(first + 2)},
    };
    const auto lines = log->lines();
    // Fatal, because the loop indexes `expected` by the size of `lines`. It also makes the list
    // complete: an additional log line fails the test even if the six expected ones are there.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, expected[i].level) << i;
        EXPECT_EQ(lines[i].message, expected[i].message) << i;
    }
}

// What each port of a three-port range holds, and what the scan must make of it.
enum class Port { Nothing, Healthy, NotFound, ServerError, Silent, ClosesMidReply, FullBacklog };

// `foundIndex` counts from zero within `ports` and has to agree with `expected`: an Ok case names
// the port that is found, the other two results go with -1. checkScan() derives both the port and
// the number of tries from it.
struct ScanCase {
    const char* name;
    std::vector<Port> ports;
    ConnectResult expected;
    int foundIndex;  // -1: none
};

// Puts each case's occupant on its port and scans the ports once.
void checkScan(const ScanCase& c) {
    test::ScopedRecordingLogger log;
    const test::Ports ports = takePorts(static_cast<int>(c.ports.size()));
    // Both vectors hold their servers until the function returns, so every occupant stays on its
    // port throughout the scan.
    std::vector<std::unique_ptr<CannedServer>> servers;
    std::vector<std::unique_ptr<FaultServer>> faulty;
    for (std::size_t i = 0; i < c.ports.size(); ++i) {
        const int port = ports[static_cast<int>(i)];
        switch (c.ports[i]) {
            case Port::Nothing:
                // The port stays unbound, so a connect to it is refused.
                break;
            case Port::Healthy:
                servers.push_back(healthyDriver(port));
                break;
            case Port::NotFound:
            case Port::ServerError:
                servers.push_back(std::make_unique<CannedServer>(port));
                servers.back()->reply("GET", "/health", c.ports[i] == Port::NotFound ? 404 : 500);
                break;
            case Port::Silent:
                faulty.push_back(std::make_unique<FaultServer>(port, Fault::NeverAnswer));
                break;
            case Port::ClosesMidReply:
                faulty.push_back(std::make_unique<FaultServer>(port, Fault::CloseInHeaders));
                break;
            case Port::FullBacklog:
                faulty.push_back(std::make_unique<FaultServer>(port, Fault::ConnectTimeout));
                break;
        }
    }
    // Checked before the scan, since a port without its intended fault would be classified as
    // something else. ASSERT leaves only this function, so the caller's loop still runs the
    // remaining cases.
    for (const auto& server : faulty) {
        ASSERT_TRUE(server->ready()) << "a misbehaving port could not be set up";
    }
    DriverApi api("127.0.0.1", ports.first, ports.last());
    EXPECT_EQ(api.connect(), c.expected);
    EXPECT_EQ(api.isConnected(), c.expected == ConnectResult::Ok);
    // A client that has found nothing reports port 0, not the last port it tried.
    EXPECT_EQ(api.getPort(), c.foundIndex < 0 ? 0 : ports[c.foundIndex]);
    // The scan stops at the port it finds and otherwise goes through the whole range: a find at
    // index 1 means two tries, no find in three ports means three.
    const int tried = c.foundIndex < 0 ? ports.count : c.foundIndex + 1;
    int tries = 0;
    for (const auto& line : log->lines()) {
        // rfind() with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the message.
        tries += line.message.rfind("Trying port ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(tries, tried);
    // The error text describes the scan as a whole, not a single port: a failed scan warns once
    // however many ports failed, and a successful one leaves no text even if slow ports came
    // before the driver.
    switch (c.expected) {
        case ConnectResult::Ok:
            EXPECT_EQ(api.getLastError(), "");
            break;
        case ConnectResult::Timeout:
            EXPECT_EQ(api.getLastError(), test::kSlowError);
            EXPECT_EQ(countMessages(*log, LogLevel::Warn, test::kSlowError), 1);
            break;
        case ConnectResult::NotListening:
            EXPECT_EQ(api.getLastError(), test::kNotListeningError);
            EXPECT_EQ(countMessages(*log, LogLevel::Warn, test::kNotListeningError), 1);
            break;
    }
}

TEST(DriverApiScan, ClassifiesEveryPort) {
    // The rows fix the order of precedence. A healthy port wins over whatever was met before it.
    // Without one, a single port that accepts the connection but gives no usable answer makes the
    // result Timeout, even if the other two refuse. A connection that itself times out is no such
    // port: it counts like a refusal.
    const ScanCase cases[] = {{"refused everywhere",
                               {Port::Nothing, Port::Nothing, Port::Nothing},
                               ConnectResult::NotListening,
                               -1},
                              {"not found then healthy",
                               {Port::NotFound, Port::Healthy, Port::Nothing},
                               ConnectResult::Ok,
                               1},
                              {"silent port is slow but every port is tried",
                               {Port::Silent, Port::Nothing, Port::Nothing},
                               ConnectResult::Timeout,
                               -1},
                              {"server error counts as slow",
                               {Port::Nothing, Port::ServerError, Port::Nothing},
                               ConnectResult::Timeout,
                               -1},
                              {"reply cut short counts as slow",
                               {Port::ClosesMidReply, Port::Nothing, Port::Nothing},
                               ConnectResult::Timeout,
                               -1},
                              {"connection timeout counts as not listening",
                               {Port::FullBacklog, Port::Nothing, Port::Nothing},
                               ConnectResult::NotListening,
                               -1},
                              {"slow port before healthy is forgotten",
                               {Port::ServerError, Port::Silent, Port::Healthy},
                               ConnectResult::Ok,
                               2}};
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkScan(c);
    }
}

TEST(DriverApiScan, FirstPortAboveLastTriesNothing) {
    test::ScopedRecordingLogger log;
    // Two ports are taken so that both ends of the reversed range belong to this test. With first
    // = 9000 the client gets 9001 to 9000, an empty range, which ends as NotListening with the
    // usual single warning.
    const int first = takePorts(2).first;
    DriverApi api("127.0.0.1", first + 1, first);
    EXPECT_EQ(api.connect(), ConnectResult::NotListening);
    EXPECT_EQ(api.getLastError(), test::kNotListeningError);
    EXPECT_EQ(countMessages(*log, LogLevel::Warn, test::kNotListeningError), 1);
    for (const auto& line : log->lines()) {
        EXPECT_NE(line.message.rfind("Trying port ", 0), 0u) << line.message;
    }
}

TEST(DriverApiScan, ConnectedClientAnswersOkWithoutAskingEvenWhenTheDriverStopped) {
    auto [driver, api] = connectedToHealthyDriver(takePort());
    ASSERT_TRUE(api);
    // Stopped rather than destroyed, because the request count is read from the same object below.
    driver->stop();
    test::ScopedRecordingLogger log;
    EXPECT_EQ(api->connect(), ConnectResult::Ok);
    EXPECT_TRUE(log->lines().empty());
    // The one request is the scan made during set-up. A second would mean that connect() had asked
    // again although the flag was set.
    EXPECT_EQ(driver->count("GET", "/health"), 1);
}

TEST(DriverApiScan, LastErrorSurvivesALaterSuccess) {
    const int port = takePort();
    DriverApi api("127.0.0.1", port, port);
    ASSERT_EQ(api.connect(), ConnectResult::NotListening);
    // Started only after the failed scan, so the same client goes from failure to success. The
    // text left behind shows that getLastError() cannot tell whether the latest call worked; the
    // result has to.
    auto driver = healthyDriver(port);
    EXPECT_EQ(api.connect(), ConnectResult::Ok);
    EXPECT_EQ(api.getLastError(), test::kNotListeningError);
}

TEST(DriverApiDisconnect, LogsOnlyWhenConnectedAndForgetsThePort) {
    const int port = takePort();
    {
        DriverApi idle("127.0.0.1", port, port);
        test::ScopedRecordingLogger log;
        idle.disconnect();
        EXPECT_TRUE(log->lines().empty());
        EXPECT_EQ(idle.getPort(), 0);
    }
    auto [driver, api] = connectedToHealthyDriver(port);
    ASSERT_TRUE(api);
    test::ScopedRecordingLogger log;
    api->disconnect();
    // Compares the complete list, so the disconnect may log this one message and nothing else.
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Disconnecting from Vantrel driver"});
    EXPECT_FALSE(api->isConnected());
    // A deliberate disconnect resets the port to 0, unlike a failed status check, which clears the
    // flag but keeps the port.
    EXPECT_EQ(api->getPort(), 0);
}

TEST(DriverApiDisconnect, DestroyingAConnectedClientDisconnects) {
    auto [driver, api] = connectedToHealthyDriver(takePort());
    ASSERT_TRUE(api);
    test::ScopedRecordingLogger log;
    // Destroyed by hand while `log` is still recording. At the end of the scope `log`, declared
    // later, would go first and the message would be missed.
    api.reset();
    EXPECT_EQ(countMessages(*log, LogLevel::Info, "Disconnecting from Vantrel driver"), 1);
}

TEST(DriverApiStatus, SucceedsOnTwoHundredAndSendsOneGet) {
    const int port = takePort();
    auto driver = healthyDriver(port);
    // Left unconnected on purpose of the case: checkStatus() has to run the scan itself before it
    // can ask /status.
    DriverApi api("127.0.0.1", port, port);
    EXPECT_TRUE(api.checkStatus());  // connects first
    EXPECT_TRUE(api.isConnected());
    EXPECT_EQ(driver->count("GET", "/status"), 1);
}

TEST(DriverApiStatus, FailureClearsTheFlagKeepsThePortAndRescansNextTime) {
    const int port = takePort();
    auto [driver, api] = connectedToHealthyDriver(port);
    ASSERT_TRUE(api);
    // Replaces the 200 that healthyDriver() set, while the server keeps running: the failure comes
    // from the status code alone, not from a lost connection.
    driver->reply("GET", "/status", 503);

    EXPECT_FALSE(api->checkStatus());
    EXPECT_FALSE(api->isConnected());
    EXPECT_EQ(api->getPort(), port);
    EXPECT_EQ(api->getLastError(), "Status check failed");

    driver->reply("GET", "/status", 200);
    EXPECT_TRUE(api->checkStatus());
    // One request comes from set-up and one from the second check. The first check found the flag
    // set and went straight to /status.
    EXPECT_EQ(driver->count("GET", "/health"), 2);  // scanned again before /status
}

TEST(DriverApiStatus, StoppedDriverFailsTheCheck) {
    const int port = takePort();
    auto [driver, api] = connectedToHealthyDriver(port);
    ASSERT_TRUE(api);
    driver->stop();
    EXPECT_FALSE(api->checkStatus());
    // The same text as for a 503 reply: the caller cannot tell a missing driver from an unwilling
    // one by it.
    EXPECT_EQ(api->getLastError(), "Status check failed");
    EXPECT_EQ(api->getPort(), port);
}

TEST(DriverApiStatus, NoDriverLeavesTheScanText) {
    const int port = takePort();
    DriverApi api("127.0.0.1", port, port);
    EXPECT_FALSE(api.checkStatus());
    // A check that already fails at the scan keeps the scan's more specific text; "Status check
    // failed" belongs to checks that got as far as /status.
    EXPECT_EQ(api.getLastError(), test::kNotListeningError);
}

TEST(DriverApiTrigger, ConnectedDriverAnsweringOkSendsAnEmptyJsonPost) {
    auto [driver, api] = connectedToHealthyDriver(takePort());
    ASSERT_TRUE(api);
    EXPECT_EQ(api->debugTrigger(), TriggerResult::Ok);
    EXPECT_TRUE(api->isConnected());
    EXPECT_EQ(api->getLastError(), "");
    const auto requests = driver->requests();
    // The first request is the GET /health from set-up and the second is the trigger, so the size
    // must be certain before index 1 is used.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/debug/trigger");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].contentType, "application/json");
}

// After connecting, the driver's port is replaced by one of these.
enum class AfterConnect { NotFound, Stopped, Silent, ClosesMidReply, FullBacklog };

// `expected` is the whole difference between the rows in what the caller sees; checkTrigger()
// demands the same unchanged client state for all of them.
struct TriggerCase {
    const char* name;
    AfterConnect after;
    TriggerResult expected;
};

// Connects, puts the case's occupant on the driver's port, and triggers once.
void checkTrigger(const TriggerCase& c) {
    const int port = takePort();
    auto [driver, api] = connectedToHealthyDriver(port);
    ASSERT_TRUE(api);

    std::unique_ptr<FaultServer> faulty;
    // A missing route needs the driver running with another answer. In the other cases the driver
    // has to release the port first, so that a FaultServer can bind it; for Stopped nothing
    // follows, and the port refuses.
    if (c.after == AfterConnect::NotFound) {
        driver->reply("POST", "/debug/trigger", 404);
    } else {
        driver->stop();
    }
    if (c.after == AfterConnect::Silent) {
        faulty = std::make_unique<FaultServer>(port, Fault::NeverAnswer);
    } else if (c.after == AfterConnect::ClosesMidReply) {
        faulty = std::make_unique<FaultServer>(port, Fault::CloseInHeaders);
    } else if (c.after == AfterConnect::FullBacklog) {
        faulty = std::make_unique<FaultServer>(port, Fault::ConnectTimeout);
    }
    if (faulty) {
        ASSERT_TRUE(faulty->ready()) << "the misbehaving port could not be set up";
    }

    test::ScopedRecordingLogger log;
    EXPECT_EQ(api->debugTrigger(), c.expected);
    // Unlike checkStatus(), a failed trigger does not touch the flag, the port or the error text,
    // so its return value is the only sign of the failure.
    EXPECT_TRUE(api->isConnected());
    EXPECT_EQ(api->getPort(), port);
    EXPECT_EQ(api->getLastError(), "");
    EXPECT_TRUE(log->lines().empty()) << "the trigger never logs";
}

TEST(DriverApiTrigger, MapsTheOutcomeAndKeepsTheClientAsItWas) {
    // Only an actual refusal gives ConnectionRefused. A connection timeout becomes HttpError here,
    // although the scan treats it just like a refusal.
    const TriggerCase cases[] = {
        {"route missing is http error", AfterConnect::NotFound, TriggerResult::HttpError},
        {"stopped driver is refused", AfterConnect::Stopped, TriggerResult::ConnectionRefused},
        {"no reply in time is http error", AfterConnect::Silent, TriggerResult::HttpError},
        {"reply cut short is http error", AfterConnect::ClosesMidReply, TriggerResult::HttpError},
        {"connection timeout is http error, not refused", AfterConnect::FullBacklog,
         TriggerResult::HttpError},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkTrigger(c);
    }
}

TEST(DriverApiTrigger, NothingListeningSendsNothingAndLeavesTheScanText) {
    const int first = takePorts(3).first;
    DriverApi api("127.0.0.1", first, first + 2);
    EXPECT_EQ(api.debugTrigger(), TriggerResult::ConnectionRefused);
    // The text comes from the scan that the unconnected client ran first; the trigger adds none of
    // its own.
    EXPECT_EQ(api.getLastError(), test::kNotListeningError);
    EXPECT_FALSE(api.isConnected());
}

TEST(DriverApiTrigger, NotConnectedFindsTheDriverAndTriggersInTheSameCall) {
    const int first = takePorts(2).first;
    auto driver = healthyDriver(first + 1);
    DriverApi api("127.0.0.1", first, first + 1);
    EXPECT_EQ(api.debugTrigger(), TriggerResult::Ok);
    EXPECT_TRUE(api.isConnected());
    EXPECT_EQ(driver->count("POST", "/debug/trigger"), 1);
}

TEST(DriverApiTrigger, SlowScanOnANeverConnectedClientStillSendsToPortZero) {
    const int port = takePort();
    CannedServer slow(port);
    // A 500 makes the scan end in Timeout rather than NotListening, and after Timeout the trigger
    // is still sent. No port was ever found, so getPort()'s initial 0 is the target.
    slow.reply("GET", "/health", 500);
    slow.reply("POST", "/debug/trigger", 200);
    DriverApi api("127.0.0.1", port, port);
    // Port 0 cannot be connected to, so the request is refused rather than reaching the driver.
    EXPECT_EQ(api.debugTrigger(), TriggerResult::ConnectionRefused);
    EXPECT_EQ(api.getLastError(), test::kSlowError);
    EXPECT_EQ(slow.count("POST", "/debug/trigger"), 0);
}

TEST(DriverApiTrigger, SlowScanAfterAnEarlierFindGoesToTheStalePort) {
    auto [driver, api] = connectedToHealthyDriver(takePort());
    ASSERT_TRUE(api);
    driver->reply("GET", "/status", 500);
    ASSERT_FALSE(api->checkStatus());  // not connected, stale port kept
    // Now the new scan fails as slow too, but the port from set-up is still stored. The trigger
    // goes there and gets its 200, so Ok does not imply that the client is connected.
    driver->reply("GET", "/health", 500);
    EXPECT_EQ(api->debugTrigger(), TriggerResult::Ok);
    EXPECT_FALSE(api->isConnected());
    EXPECT_EQ(driver->count("POST", "/debug/trigger"), 1);
}

TEST(DriverApi, FreshClientIsNotConnectedAndSendsNothing) {
    const int port = takePort();
    auto driver = healthyDriver(port);
    auto api = createDriverApi("127.0.0.1", port, port);
    EXPECT_FALSE(api->isConnected());
    EXPECT_EQ(api->getPort(), 0);
    EXPECT_EQ(api->getLastError(), "");
    // Building a client sends nothing; the first request waits for a call that needs the driver.
    EXPECT_TRUE(driver->requests().empty());
}

// ---- Loopback connects: the socket is prepared only for a host of the loopback interface ----

// Every error kind that the library in use declares is sorted: Connection for the one kind that
// means nothing took the connection, the others Read, Write or ConnectionTimeout, each with a
// text of its own. A kind without a row (a newer release's) shows up here as Other.
TEST(HttpErrorKinds, EveryKindOfTheLibraryInUseHasItsKindAndItsOwnText) {
    const std::vector<LibraryErrorKind> kinds = libraryErrorKinds();
    ASSERT_GE(kinds.size(), 16u) << "the release declares fewer kinds than any supported one";
    std::set<std::string> texts;
    int connection = 0;
    int connectionTimeout = 0;
    for (const LibraryErrorKind& kind : kinds) {
        SCOPED_TRACE(std::to_string(kind.number) + " " + kind.libraryText);
        EXPECT_TRUE(kind.kind == TransportError::Connection ||
                    kind.kind == TransportError::ConnectionTimeout ||
                    kind.kind == TransportError::Read || kind.kind == TransportError::Write)
            << "no row for this kind: " << kind.text;
        EXPECT_FALSE(kind.text.empty());
        // insert() reports false in `second` when the text is already in the set, which exposes
        // two kinds sharing one text.
        EXPECT_TRUE(texts.insert(kind.text).second) << "a text shared: " << kind.text;
        connection += kind.kind == TransportError::Connection ? 1 : 0;
        connectionTimeout += kind.kind == TransportError::ConnectionTimeout ? 1 : 0;
    }
    // Exactly one, so that a kind wrongly sorted as Connection, which callers would report as a
    // refused connection, fails here.
    EXPECT_EQ(connection, 1);
    EXPECT_EQ(connectionTimeout, 1);

    // The Connection row is the kind a refused connection really gets.
    const HttpOutcome refused =
        sendRequest("127.0.0.1", takePort(), HttpMethod::Get, "/health", {250ms, 250ms});
    EXPECT_EQ(refused.error, TransportError::Connection);
    EXPECT_EQ(refused.errorText, "connection refused or not possible");
}

TEST(LoopbackHost, TellsLoopbackHostsFromTheirTextAlone) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"127.0.0.1", true},
        {"127.0.0.0", true},
        {"127.255.255.255", true},
        {"127.1.2.3", true},
        {"localhost", true},
        {"LocalHost", true},
        {"::1", true},
        {"[::1]", true},
        {"128.0.0.1", false},
        {"126.0.0.1", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.0.0.01", false},
        {"127.0.0.1 ", false},
        {" 127.0.0.1", false},
        {"127..0.1", false},
        {"127.0.0.", false},
        {"1270.0.0.1", false},
        {"127.0.0.-1", false},
        {"localhost.example", false},
        {"localhos", false},
        {"::2", false},
        {"::", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(isLoopbackHost(host), loopback) << '"' << host << '"';
    }
}

// Counts the sockets it is given and answers as told.
struct CountingPreparation {
    std::atomic<int> calls{0};
    bool takes = true;

    // The returned function refers to this object through `this`, so the object has to outlive the
    // request it is passed to.
    ConnectPreparation function() {
        return [this](std::uintptr_t, std::string& error) {
            ++calls;
            if (!takes) {
                error = "stand-in refusal";
            }
            return takes;
        };
    }
};

TEST(LoopbackConnect, EveryRequestToALoopbackHostPreparesItsSocketAndNoOtherDoes) {
    const int port = takePorts(2).first;
    auto driver = healthyDriver(port);
    // Taken together with `port` but never bound, so connects to it are refused.
    const int closed = port + 1;
    struct Case {
        const char* host;
        int port;
        bool prepared;
        bool replies;
    };
    // "localhost" may name ::1 first, where nothing listens, before 127.0.0.1; 0.0.0.0 is not
    // the loopback interface, whatever the system makes of a connect to it.
    const Case cases[] = {
        {"127.0.0.1", port, true, true},
        {"localhost", port, true, true},
        {"127.0.0.1", closed, true, false},
        {"0.0.0.0", closed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        // A new counter for each case, so that calls from an earlier row cannot satisfy this one.
        CountingPreparation preparation;
        const HttpOutcome outcome = sendRequest(c.host, c.port, HttpMethod::Get, "/health",
                                                {250ms, 250ms}, "", preparation.function());
        // Tests for at least one call instead of an exact number, because "localhost" can lead to
        // two addresses and so to two sockets.
        EXPECT_EQ(preparation.calls > 0, c.prepared) << preparation.calls;
        EXPECT_EQ(outcome.ok(), c.replies);
        if (!c.replies) {
            EXPECT_EQ(outcome.error, TransportError::Connection);
        }
    }
    // The two rows that expect a reply account for both requests; the other two go to the closed
    // port and never reach the driver.
    EXPECT_EQ(driver->count("GET", "/health"), 2);
}

TEST(LoopbackConnect, APreparationThatFailsIsLoggedAtDebugAndTheRequestGoesOn) {
    test::ScopedRecordingLogger log;
    const int port = takePort();
    auto driver = healthyDriver(port);
    CountingPreparation preparation;
    preparation.takes = false;
    const HttpOutcome outcome = sendRequest("127.0.0.1", port, HttpMethod::Get, "/health",
                                            {250ms, 250ms}, "", preparation.function());
    EXPECT_TRUE(outcome.ok());
    // One address means one socket, and a refused preparation is not tried again.
    EXPECT_EQ(preparation.calls, 1);
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    // Looks for the text within the message, since the log line may put words of its own around
    // the error that the preparation supplied.
    EXPECT_NE(lines[0].message.find("stand-in refusal"), std::string::npos) << lines[0].message;
}

}  // namespace
}  // namespace vantrel::steamvr
