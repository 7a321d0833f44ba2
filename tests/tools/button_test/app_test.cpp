/*
 * Drives the button test tool's logic without a window: the tests call the same handlers a window
 * would and compare the log lines, labels and client state that result. AppSession points the
 * global application state at a recording view, a scripted VR runtime and a manual clock, while
 * the driver is a canned HTTP server on a loopback port or a substitute client object. Since that
 * state is global, each session resets it at both ends, and table tests build a new session for
 * every row that needs a clean start. Log expectations go through newLines(), which returns what
 * was added since its last call.
 */
#include "tools/button_test/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "steamvr/input/openvr_input.h"
#include "tests/support/canned_server.h"
#include "tests/support/driver_texts.h"
#include "tests/support/manual_clock.h"
#include "tests/support/ports.h"
#include "tests/support/recording_logger.h"
#include "tests/support/scripted_openvr_runtime.h"
#include "tests/support/set_up.h"

namespace vantrel::button_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The client scans three ports; the driver, when there is one, answers on the middle one, so
// every scan also meets a port where nothing listens.
// The ports the tool scans in every test here; a driver, when there is one, on the middle one.
const test::Ports kPorts = test::takePorts(3);
// These are filled at run time in the order written, so they must stay below kPorts, and kPort
// below kDriverPort.
const int kFirstPort = kPorts.first;
const int kDriverPort = kPorts[1];
const int kLastPort = kPorts.last();
const std::wstring kPort = std::to_wstring(kDriverPort);

const std::wstring kNotListening = utf8ToWide(test::kNotListeningError);
const std::wstring kSlow = utf8ToWide(test::kSlowError);
// Only the start of the label: expected texts append the port and a closing bracket. U+25CF is a
// filled circle and U+25CB, in the label below, a hollow one.
constexpr const wchar_t* kConnectedLabel = L"[\u25CF] Connected (port ";
constexpr const wchar_t* kNotConnectedLabel = L"[\u25CB] Not Connected";

// True when `text` is a time of day "HH:MM:SS" (24-hour clock).
bool isTimeOfDay(const std::wstring& text) {
    // Reads text[i] without a bounds check, so the size test has to stay first in the condition
    // below.
    const auto digit = [&](std::size_t i, wchar_t last) {
        return text[i] >= L'0' && text[i] <= last;
    };
    // The limit of the second digit depends on the first: "23:59:59" passes, while "24:00:00"
    // fails because after a 2 the hour may only go on to 3.
    return text.size() == 8 && text[2] == L':' && text[5] == L':' && digit(0, L'2') &&
           digit(1, text[0] == L'2' ? L'3' : L'9') && digit(3, L'5') && digit(4, L'9') &&
           digit(6, L'5') && digit(7, L'9');
}

// Stand-ins for the window's controls.
char steamVrLabel;
// Only the addresses of these variables matter, as distinct handles; their values are never read.
char driverLabel;
char lastResultLabel;
char eventList;

// A view that keeps what the logic shows, as the window's controls would.
class RecordingView : public IAppView {
public:
    // Keeps just the latest text of each control, and leaves no entry in calls, which records list
    // operations only.
    void setText(WindowHandle control, const std::wstring& text) override { texts[control] = text; }
    void addListLine(WindowHandle list, const std::wstring& line) override {
        EXPECT_EQ(list, &eventList);
        lines.push_back(line);
        // Each list operation notes itself here, reads included, so a test can check the order in
        // which the log was added to, scrolled and trimmed.
        calls.push_back("add");
    }
    int listLineCount(WindowHandle) override {
        calls.push_back("count");
        return static_cast<int>(lines.size());
    }
    void setListTopIndex(WindowHandle, int index) override {
        calls.push_back("top " + std::to_string(index));
    }
    // The index must be that of an existing line, since erasing past the end of the vector is
    // undefined.
    void deleteListLine(WindowHandle, int index) override {
        calls.push_back("delete " + std::to_string(index));
        lines.erase(lines.begin() + index);
    }
    void postQuit() override { ++quits; }

    // The marker separates a control that was never written from one that was given an empty text;
    // several tests rely on it to show that a step left a label alone.
    std::wstring text(WindowHandle control) const {
        const auto found = texts.find(control);
        return found == texts.end() ? L"(never set)" : found->second;
    }

    std::map<WindowHandle, std::wstring> texts;
    std::vector<std::wstring> lines;
    std::vector<std::string> calls;
    int quits = 0;
};

// A fresh application state wired to a recording view, a scripted runtime and a manual clock;
// the shut-down and the reset at its end leave nothing behind for the next one.
class AppSession {
public:
    // Resets first, so that settings from an earlier session cannot survive under the ones made
    // here. The state then holds pointers into this object and a factory that captures `this`,
    // which is why a session cannot be copied and must outlive their use.
    AppSession() {
        resetAppState();
        AppState& state = appState();
        state.view = &view;
        state.steamVrStatusLabel = &steamVrLabel;
        state.driverStatusLabel = &driverLabel;
        state.lastResultLabel = &lastResultLabel;
        state.eventLogList = &eventList;
        state.environment.portStart = kFirstPort;
        state.environment.portEnd = kLastPort;
        // Runs when the application asks for its VR input, not here, so a test can still script
        // the runtime between building the session and calling startUp().
        state.environment.makeVRInput = [this] {
            return steamvr::createOpenVRInput(runtime, clock.reader());
        };
        // The same clock feeds the VR input and the application, so the time of a trigger and the
        // time of a press can be subtracted from each other.
        state.environment.steadyNow = clock.reader();
    }
    // The body runs before the members are destroyed, so the shut-down still finds the view, clock
    // and runtime alive. Tests that call shutDown() themselves make this a second call.
    ~AppSession() {
        shutDown();
        resetAppState();
    }
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // Event log texts added since the last call, each checked for its "HH:MM:SS - " prefix.
    std::vector<std::wstring> newLines() {
        // Works by position: seen_ is the number of lines already returned, so it is right only
        // while nothing is dropped from the front of the list. Tests that pass the log's limit
        // must read view.lines instead.
        std::vector<std::wstring> texts;
        for (std::size_t i = seen_; i < view.lines.size(); ++i) {
            // The time takes 8 characters and the separator 3, so "12:34:56 - Ready" gives
            // "Ready". The time check comes first because compare(8, ...) throws on a line shorter
            // than 8. A line too short for the prefix is returned whole.
            const std::wstring& line = view.lines[i];
            EXPECT_TRUE(isTimeOfDay(line.substr(0, 8)) && line.compare(8, 3, L" - ") == 0)
                << "line " << i;
            texts.push_back(line.size() >= 11 ? line.substr(11) : line);
        }
        seen_ = view.lines.size();
        return texts;
    }

    // Gives the three routes a default answer; a caller changes one by calling reply again for it.
    // Only /health takes the parameter, as that is the route the connect depends on. The caller
    // owns the server.
    std::unique_ptr<test::CannedServer> startDriver(int healthStatus = 200) {
        auto server = std::make_unique<test::CannedServer>(kDriverPort);
        EXPECT_TRUE(server->running());
        server->reply("GET", "/health", healthStatus);
        server->reply("GET", "/status", 200);
        server->reply("POST", "/debug/trigger", 200);
        return server;
    }

    test::ScopedRecordingLogger logger;
    test::ManualSteadyClock clock;  // outlives the VR input and the state that read it
    RecordingView view;
    // Held here and also passed to the VR input, so a test scripts and inspects the very runtime
    // the application is using.
    std::shared_ptr<steamvr::ScriptedOpenVRRuntime> runtime =
        std::make_shared<steamvr::ScriptedOpenVRRuntime>();

private:
    std::size_t seen_ = 0;
};

// Gives each TEST_F a session of its own. Protected inheritance is enough, because a test body is
// a member of a class derived from this one and can name view, runtime and newLines() directly.
class AppTest : public ::testing::Test, protected AppSession {};

// ---- Tap ----

const std::wstring kSending = L"Sending POST /debug/trigger (synthetic trigger)...";
// Expected only when the client is not connected at the time of the Tap; a connected one goes from
// kSending straight to the trigger's outcome.
const std::wstring kAttempting = L"Driver not connected, attempting to connect...";

// Each row sets up a driver, makes one Tap and compares the log, the last result, the driver label
// and the number of triggers that reached the server.
TEST(Tap, ShowsEachOutcomeInOrder) {
    struct Case {
        const char* name;
        int healthStatus;       // 0: no driver at all
        int triggerStatus;      // the driver's answer to POST /debug/trigger
        bool stopAfterConnect;  // connected first, then the driver goes away
        std::vector<std::wstring> lines;
        std::wstring lastResult;
        std::wstring driverLabel;  // after the Tap
        int triggersSent;
    };
    // A failed trigger is logged with a hint in brackets, which the last-result line leaves out.
    // Once connected, the driver label stays at connected even when the trigger is refused; a
    // failed connect leaves it untouched. The "slow" row does not wait: its /health answers 500,
    // and the client is expected to report the kSlow text and send no trigger.
    const Case cases[] = {
        {"success",
         200,
         200,
         false,
         {kSending, kAttempting, L"Connected to driver on port " + kPort, L"debugTrigger() OK"},
         L"Success - debugTrigger() OK (POST /debug/trigger)",
         kConnectedLabel + kPort + L")",
         1},
        {"route missing is an HTTP error",
         200,
         404,
         false,
         {kSending, kAttempting, L"Connected to driver on port " + kPort,
          L"debugTrigger() FAILED: HTTP error (driver reachable but route refused "
          L"\u2014 version skew?)"},
         L"Failed - debugTrigger() FAILED: HTTP error",
         kConnectedLabel + kPort + L")",
         1},
        {"driver gone after the connect is refused",
         200,
         200,
         true,
         {kSending, L"debugTrigger() FAILED: connection refused (driver not running?)"},
         L"Failed - debugTrigger() FAILED: connection refused",
         kConnectedLabel + kPort + L")",
         0},
        {"no driver fails the connect",
         0,
         0,
         false,
         {kSending, kAttempting, L"Connect failed: " + std::wstring(kNotListening)},
         L"Failed - Tap FAILED: " + std::wstring(kNotListening),
         L"(never set)",
         0},
        {"slow driver fails the connect and gets no trigger",
         500,
         200,
         false,
         {kSending, kAttempting, L"Connect failed: " + kSlow},
         L"Failed - Tap FAILED: " + kSlow,
         L"(never set)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the driver, so at the end of a row the server goes first and the session
        // shuts down after it.
        AppSession app;
        std::unique_ptr<test::CannedServer> driver;
        if (c.healthStatus != 0) {
            driver = app.startDriver(c.healthStatus);
            driver->reply("POST", "/debug/trigger", c.triggerStatus);
        }
        if (c.stopAfterConnect) {
            // Reconnect serves as the set-up because it connects without sending a trigger, so the
            // trigger count stays at 0. The client pointer is tested before it is used, as a new
            // session has none.
            ASSERT_TRUE(test::retrySetUp("a Reconnect that connects", [] {
                onReconnect();
                return appState().driverApi && appState().driverApi->isConnected();
            }));
            // The client still counts itself as connected after this, so the Tap skips the connect
            // and the refusal comes from the trigger. The newLines() call then throws away the
            // set-up's lines, whose number depends on how many attempts it took.
            driver->stop();
            app.newLines();
        }

        onTap();

        EXPECT_THAT(app.newLines(), ElementsAreArray(c.lines));
        EXPECT_EQ(app.view.text(&lastResultLabel), c.lastResult);
        EXPECT_EQ(app.view.text(&driverLabel), c.driverLabel);
        // Without a server there is nothing to count. After stop() the count can still be read,
        // and 0 shows that the refused trigger never arrived.
        if (driver) {
            EXPECT_EQ(driver->count("POST", "/debug/trigger"), c.triggersSent);
        }
    }
}

TEST_F(AppTest, SecondTapGoesStraightToTheTrigger) {
    auto driver = startDriver();
    ASSERT_TRUE(test::retrySetUp("a first Tap that connects", [] {
        onTap();
        return appState().driverApi && appState().driverApi->isConnected();
    }));
    newLines();
    // Taken as a baseline rather than assumed to be 1, since set-up may have tapped more than
    // once.
    const int scans = driver->count("GET", "/health");
    const int triggers = driver->count("POST", "/debug/trigger");

    onTap();

    EXPECT_THAT(newLines(), ElementsAre(kSending, L"debugTrigger() OK"));
    // An unchanged /health count proves that the second Tap did not scan again, which the log
    // alone could not show.
    EXPECT_EQ(driver->count("GET", "/health"), scans);
    EXPECT_EQ(driver->count("POST", "/debug/trigger"), triggers + 1);
    EXPECT_EQ(appState().driverPort, kDriverPort);
}

// ---- Test Driver ----

const std::wstring kTesting = L"Testing driver connection...";
const std::wstring kAttemptingHttp = L"Attempting to connect to driver HTTP server...";

TEST(TestDriver, ProbesHealthThenStatus) {
    struct Case {
        const char* name;
        int healthStatus;  // 0: no driver
        int statusStatus;
        std::vector<std::wstring> lines;
        std::wstring lastResult;
        std::wstring driverLabel;
        bool driverConnected;
    };
    // A good /health is not enough here: in the second row the scan finds the port, yet the
    // failing /status ends with the label and driverConnected both at not connected. Unlike a Tap,
    // this action also writes the label when no driver is found.
    const Case cases[] = {
        {"status OK",
         200,
         200,
         {kTesting, kAttemptingHttp, L"Connected to driver on port " + kPort,
          L"Sending GET /status to driver...", L"Driver /status: OK"},
         L"Success - Driver connected on port " + kPort,
         kConnectedLabel + kPort + L")",
         true},
        {"status failing leaves the client not connected",
         200,
         500,
         {kTesting, kAttemptingHttp, L"Connected to driver on port " + kPort,
          L"Sending GET /status to driver...", L"Driver /status failed: Status check failed"},
         L"Failed - Driver /status failed",
         kNotConnectedLabel,
         false},
        {"no driver gives the hint",
         0,
         0,
         {kTesting, kAttemptingHttp, L"Failed to connect to driver: " + std::wstring(kNotListening),
          L"Make sure SteamVR is running with Vantrel driver installed"},
         L"Failed - Driver not available",
         kNotConnectedLabel,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSession app;
        std::unique_ptr<test::CannedServer> driver;
        // startDriver() has already set /status to 200, so the row's own status has to be put in
        // place afterwards.
        if (c.healthStatus != 0) {
            driver = app.startDriver(c.healthStatus);
            driver->reply("GET", "/status", c.statusStatus);
        }

        onTestDriver();

        EXPECT_THAT(app.newLines(), ElementsAreArray(c.lines));
        EXPECT_EQ(app.view.text(&lastResultLabel), c.lastResult);
        EXPECT_EQ(app.view.text(&driverLabel), c.driverLabel);
        EXPECT_EQ(appState().driverConnected, c.driverConnected);
    }
}

// ---- Reconnect ----

TEST_F(AppTest, ReconnectDisconnectsFirstSoAFailureLeavesNotConnected) {
    // The first Reconnect must succeed, so that the second one has a live connection to drop
    // before its scan fails.
    auto driver = startDriver();
    onReconnect();
    EXPECT_THAT(newLines(),
                ElementsAre(L"Reconnecting driver client...", L"Reconnected on port " + kPort));
    EXPECT_EQ(view.text(&lastResultLabel), L"Success - Driver reconnected");
    EXPECT_EQ(view.text(&driverLabel), kConnectedLabel + kPort + L")");
    driver->stop();
    // Clears the first Reconnect's messages, so that front() below is the first message of the
    // second one.
    logger->clear();

    onReconnect();

    EXPECT_THAT(newLines(), ElementsAre(L"Reconnecting driver client...",
                                        L"Reconnect failed: " + std::wstring(kNotListening)));
    EXPECT_EQ(view.text(&lastResultLabel), L"Failed - Reconnect failed");
    EXPECT_EQ(view.text(&driverLabel), kNotConnectedLabel);
    EXPECT_FALSE(appState().driverConnected);
    const auto messages = logger->messages();
    // Stops the test here if nothing was logged, because front() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Disconnecting from Vantrel driver");
}

// ---- Driver client texts and results the real client does not produce ----

// A client whose failures carry a non-ASCII text, and whose trigger returns an unknown value.
class OddDriverApi : public steamvr::DriverApi {
public:
    // The base class gets the usual address and ports, but connect() below is overridden and scans
    // nothing, so these tests need no server.
    OddDriverApi() : DriverApi("127.0.0.1", kFirstPort, kLastPort) {}
    steamvr::ConnectResult connect() override { return steamvr::ConnectResult::NotListening; }
    std::string getLastError() const override {
        // The literal is split where a letter from a to f follows an escape: a hex escape takes in
        // every hex digit after it, so "\xBC" joined to "berpr" would be read as one longer
        // number. The bytes are UTF-8.
        return "Treiber nicht erreichbar \xE2\x80\x93 Port \xC3\xBC"
               "berpr\xC3\xBC"
               "fen \xE2\x97\x8F \xF0\x9F\x98\x80";
    }
    bool isConnected() const override { return connected; }
    // A value that onTap() has no text for, used to see what it does with an unexpected result.
    steamvr::TriggerResult debugTrigger() override {
        return static_cast<steamvr::TriggerResult>(7);
    }
    // Set by the test alone; connect() does not change it. When it is true, a Tap goes straight to
    // debugTrigger().
    bool connected = false;
};

TEST_F(AppTest, NonAsciiErrorTextIsShownIntact) {
    appState().driverApi = std::make_unique<OddDriverApi>();
    // The same text as getLastError() gives, written as wide characters. The last one lies above
    // U+FFFF, so where wchar_t has 16 bits, as on Windows, it takes two units and a conversion
    // that handled only single units would damage it.
    const std::wstring error =
        L"Treiber nicht erreichbar \u2013 Port \u00FCberpr\u00FCfen \u25CF "
        L"\U0001F600";

    onTap();

    EXPECT_THAT(newLines(), ElementsAre(kSending, kAttempting, L"Connect failed: " + error));
    EXPECT_EQ(view.text(&lastResultLabel), L"Failed - Tap FAILED: " + error);
}

TEST_F(AppTest, UnknownTriggerResultLeavesLogAndResultAlone) {
    auto api = std::make_unique<OddDriverApi>();
    // Has to be set before the move below, after which the test no longer holds the pointer.
    api->connected = true;
    appState().driverApi = std::move(api);

    onTap();

    EXPECT_THAT(newLines(), ElementsAre(kSending));
    // Checks both places: the control was never written, and the state still has the text it
    // started with.
    EXPECT_EQ(view.text(&lastResultLabel), L"(never set)");
    EXPECT_EQ(appState().lastResult, L"Ready");
    // The driver label is refreshed even though the result was unknown. No connect has supplied a
    // port, so it shows 0.
    EXPECT_EQ(view.text(&driverLabel), kConnectedLabel + std::wstring(L"0)"));
}

// Every window turns a press into pressButton; each button runs its own action.
TEST_F(AppTest, EachButtonRunsItsActionAndNoneRunsNothing) {
    pressButton(AppButton::None);
    EXPECT_THAT(newLines(), IsEmpty());
    // No client was made either, so None did not start an action and merely fail to log it.
    EXPECT_EQ(appState().driverApi, nullptr);

    // Connects fail at once with this client, so no action waits on the network. All rows share
    // the session, and only the first line of each is compared, since that line alone identifies
    // the action.
    appState().driverApi = std::make_unique<OddDriverApi>();
    struct Case {
        const char* name;
        AppButton button;
        std::wstring firstLine;
    };
    const Case cases[] = {
        {"Tap", AppButton::Tap, kSending},
        {"Test Driver", AppButton::TestDriver, L"Testing driver connection..."},
        {"Reconnect", AppButton::Reconnect, L"Reconnecting driver client..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pressButton(c.button);
        const auto lines = newLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.firstLine);
    }
}

// ---- Event log ----

TEST_F(AppTest, HundredAndFirstLineDropsTheOldest) {
    // Fills the list exactly to its limit; the checks after the loop show that the hundredth line
    // does not yet remove one.
    for (int i = 1; i <= 100; ++i) {
        appendLog(L"line " + std::to_wstring(i));
    }
    EXPECT_EQ(view.lines.size(), 100U);
    EXPECT_THAT(view.calls, ::testing::Not(::testing::Contains("delete 0")));
    view.calls.clear();

    appendLog(L"line 101");

    // An assertion that ends the test, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(view.lines.size(), 100U);
    EXPECT_THAT(view.lines.front(), ::testing::EndsWith(L" - line 2"));
    EXPECT_THAT(view.lines.back(), ::testing::EndsWith(L" - line 101"));
    // Scrolled to the newest line before the oldest goes.
    EXPECT_THAT(view.calls, ElementsAre("add", "count", "top 100", "delete 0"));
}

// ---- Start-up, timer, VR events ----

const std::wstring kInitializing = L"Initializing SteamVR connection (for Quit event)...";
const std::wstring kStubMode =
    L"SteamVR not running (stub mode) - button presses still work via driver HTTP";
const std::wstring kClickTest = L"Click 'Test Driver' to check driver HTTP connection";
const std::wstring kReady = L"Ready - Click 'Tap' to fire one POST /debug/trigger";

TEST(StartUp, ShowsTheRuntimeStateThenTheFirstTick) {
    struct Case {
        const char* name;
        bool installed;
        bool hmdPresent;
        int initError;
        std::wstring secondLine;
        std::wstring lastResult;
        std::wstring steamVrLabel;  // after the first tick
    };
    // The last row differs from the one before only in the label: the runtime is installed and a
    // headset present, but the connection attempt fails, so the label says available instead of
    // not running. The log and the last result are the same for both.
    const Case cases[] = {
        {"SteamVR running", true, true, 0, L"SteamVR connected: OpenVR (SteamVR)",
         L"Success - Connected to OpenVR (SteamVR)", L"[\u25CF] Connected"},
        {"no runtime is stub mode", false, false, 0, kStubMode,
         L"Failed - SteamVR not running - stub mode", L"[\u25CB] Not Running"},
        {"runtime refusing is stub mode, but available", true, true, 108, kStubMode,
         L"Failed - SteamVR not running - stub mode", L"[\u25CB] Available (not connected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSession app;
        app.runtime->setRuntimeInstalled(c.installed);
        app.runtime->setHmdPresent(c.hmdPresent);
        // A code of 0 lets the attempt succeed whatever the description says. The description
        // appears in none of the expected texts.
        app.runtime->setInitError(c.initError, "Hmd Not Found");

        startUp();

        EXPECT_THAT(app.newLines(), ElementsAre(kInitializing, c.secondLine, kClickTest, kReady));
        EXPECT_EQ(app.view.text(&lastResultLabel), c.lastResult);
        // Start-up touches neither status label, and makes no driver client.
        EXPECT_EQ(app.view.text(&steamVrLabel), L"(never set)");
        EXPECT_EQ(app.view.text(&driverLabel), L"(never set)");

        // The status labels get their first text from the tick, not from start-up. The tick makes
        // no driver client, hence "Not Initialized", and adds nothing to the log.
        onTimerTick();

        EXPECT_EQ(app.view.text(&steamVrLabel), c.steamVrLabel);
        EXPECT_EQ(app.view.text(&driverLabel), L"[\u25CB] Not Initialized");
        EXPECT_FALSE(appState().driverApi);
        EXPECT_THAT(app.newLines(), IsEmpty());
    }
}

TEST_F(AppTest, QuitEventLogsAndEndsTheLoopWhileTheTickFinishes) {
    startUp();
    newLines();
    // Puts another event on each side of the quit; neither may show up in the log.
    runtime->queueEvents({100, steamvr::kOpenVREventQuit, 101});

    onTimerTick();

    EXPECT_THAT(newLines(), ElementsAre(L"Event: SteamVR quit - exiting"));
    EXPECT_EQ(view.quits, 1);
    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, 1);
    // Both labels were still never set after start-up, so finding them filled shows that the tick
    // went on to its status update after handling the quit.
    EXPECT_EQ(view.text(&steamVrLabel), L"[\u25CF] Connected");
    EXPECT_EQ(view.text(&driverLabel), L"[\u25CB] Not Initialized");

    // The Disconnected event of the shut-down shows nothing.
    shutDown();
    EXPECT_FALSE(runtime->isConnected());
    EXPECT_THAT(newLines(), IsEmpty());
    EXPECT_EQ(view.quits, 1);
}

TEST_F(AppTest, TickPollsOnlyAConnectedRuntime) {
    // Must come before startUp(), which makes the one connection attempt this test depends on
    // failing.
    runtime->setRuntimeInstalled(false);
    startUp();
    onTimerTick();
    EXPECT_EQ(runtime->calls().pollNextEvent, 0);
}

TEST_F(AppTest, ShutDownClosesDriverAndRuntime) {
    auto driver = startDriver();
    startUp();
    onTap();
    // Ends the test if the Tap did not connect, as the shut-down would then have no open
    // connection to close.
    ASSERT_TRUE(appState().driverApi->isConnected());
    logger->clear();

    shutDown();

    // The client object is still there after the shut-down, only disconnected, so it can be asked.
    // ElementsAre also fixes the order: the driver first, then the VR input.
    EXPECT_FALSE(appState().driverApi->isConnected());
    EXPECT_FALSE(runtime->isConnected());
    EXPECT_THAT(logger->messages(),
                ElementsAre("Disconnecting from Vantrel driver", "Shutting down OpenVR input"));
}

// ---- SteamVR's view of a Tap: the press watch ----

// One step of a press-watch script.
struct PressStep {
    // The helpers below fill this struct by position, so a new field belongs at the end, or
    // press() and advance() would put their values in the wrong place.
    enum class Kind { Tap, Advance, Press, Quit, Tick } kind;
    int ms = 0;                // Advance: how far the steady clock moves
    std::uint32_t device = 0;  // Press: the tracked device
    std::uint32_t button = 0;  // Press: the button id
    float ageSeconds = 0.0F;   // Press: the event's age when polled (binary fractions: exact)
};

PressStep tap() {
    return {PressStep::Kind::Tap};
}
PressStep advance(int ms) {
    return {PressStep::Kind::Advance, ms};
}
PressStep press(std::uint32_t device, std::uint32_t button, float ageSeconds) {
    return {PressStep::Kind::Press, 0, device, button, ageSeconds};
}
PressStep quit() {
    return {PressStep::Kind::Quit};
}
PressStep tick() {
    return {PressStep::Kind::Tick};
}

const std::wstring kConnectedTo = L"Connected to driver on port " + kPort;
const std::wstring kTriggerOk = L"debugTrigger() OK";
const std::wstring kNoPress = L"SteamVR saw no button press within 1000 ms of the trigger";

// Each row is a small script played against a session that has already started up. The HTTP
// exchange is real but the steady clock moves only on an Advance step, so the expected
// milliseconds are exact however long a Tap really takes.
TEST(PressWatch, ReportsWhatSteamVRSawAfterEachTap) {
    struct Case {
        const char* name;
        bool steamVrRunning;
        int triggerStatus;
        std::vector<PressStep> steps;
        std::vector<std::wstring> lines;  // the event log after start-up
        int quits;
    };
    // In the row with two Taps in a row, the second trigger goes out at 250 ms and the tick comes
    // at 500; a press 62.5 ms old is 187.5 ms after the trigger and is logged as 187. With two
    // Taps before a tick, the press at 250 ms counts from the first Tap at 0, and the second, sent
    // at 100, is 1151 ms old at the last tick. In the row without a press, the ticks at 1000, 1001
    // and 6001 ms give one kNoPress line between them.
    const Case cases[] = {

        // The press happened 262 - 250 = 12 ms after the trigger went out.
        {"press 12 ms after the trigger",
         true,
         200,
         {tap(), advance(262), press(0, 33, 0.25F), tick(), advance(2000), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk,
          L"SteamVR saw button 33 pressed on device 0, 12 ms after the trigger"},
         0},
        {"press on another device names it",
         true,
         200,
         {tap(), advance(100), press(3, 2, 0.0F), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk,
          L"SteamVR saw button 2 pressed on device 3, 100 ms after the trigger"},
         0},
        {"no press once the window has passed",
         true,
         200,
         {tap(), advance(1000), tick(), advance(1), tick(), advance(5000), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk, kNoPress},
         0},
        {"press with no trigger is logged once",
         true,
         200,
         {press(0, 32, 0.0F), tick(), tick()},
         {L"SteamVR: button 32 pressed on device 0"},
         0},
        {"two Taps in a row each get their press",
         true,
         200,
         {tap(), advance(250), press(0, 33, 0.125F), tick(), tap(), advance(250),
          press(0, 33, 0.0625F), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk,
          L"SteamVR saw button 33 pressed on device 0, 125 ms after the trigger", kSending,
          kTriggerOk, L"SteamVR saw button 33 pressed on device 0, 187 ms after the trigger"},
         0},
        // The one press belongs to the older Tap; the newer one's window runs out.
        {"two Taps before a tick share no press",
         true,
         200,
         {tap(), advance(100), tap(), advance(150), press(0, 33, 0.0F), tick(), advance(1001),
          tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk, kSending, kTriggerOk,
          L"SteamVR saw button 33 pressed on device 0, 250 ms after the trigger", kNoPress},
         0},
        {"failed trigger is not watched",
         true,
         404,
         {tap(), advance(2000), tick()},
         {kSending, kAttempting, kConnectedTo,
          L"debugTrigger() FAILED: HTTP error (driver reachable but route refused "
          L"\u2014 version skew?)"},
         0},
        {"stub mode watches nothing",
         false,
         200,
         {tap(), press(0, 33, 0.0F), advance(2000), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk},
         0},
        // Past the window, with a press behind the quit: the quit is the last line.
        {"quit wins while a press is awaited",
         true,
         200,
         {tap(), advance(1500), quit(), press(0, 33, 0.0F), tick(), tick()},
         {kSending, kAttempting, kConnectedTo, kTriggerOk, L"Event: SteamVR quit - exiting"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSession app;
        auto driver = app.startDriver();
        driver->reply("POST", "/debug/trigger", c.triggerStatus);
        // Set before startUp(), which decides between a connected runtime and stub mode. In stub
        // mode the queued press must produce no line.
        app.runtime->setRuntimeInstalled(c.steamVrRunning);
        startUp();
        // Drops the start-up lines, so each row lists only what its own steps add.
        app.newLines();

        for (const PressStep& step : c.steps) {
            switch (step.kind) {
                case PressStep::Kind::Tap:
                    onTap();
                    break;
                case PressStep::Kind::Advance:
                    app.clock.advance(std::chrono::milliseconds(step.ms));
                    break;
                case PressStep::Kind::Press:
                    // A press comes with its release, as from a real button, and the release must
                    // add no line. The age counts back from the poll, so a press queued at 262 ms
                    // with an age of 0.25 s and polled at once happened at 12 ms.
                    app.runtime->queueButtonEvent(steamvr::kOpenVREventButtonPress, step.device,
                                                  step.button, step.ageSeconds);
                    app.runtime->queueButtonEvent(steamvr::kOpenVREventButtonUnpress, step.device,
                                                  step.button, 0.0F);
                    break;
                case PressStep::Kind::Quit:
                    app.runtime->queueEvent(steamvr::kOpenVREventQuit);
                    break;
                case PressStep::Kind::Tick:
                    onTimerTick();
                    break;
            }
        }

        EXPECT_THAT(app.newLines(), ElementsAreArray(c.lines));
        EXPECT_EQ(app.view.quits, c.quits);
        // The last-result line stays the trigger's own (or start-up's, with no Tap).
        const bool tapped = std::any_of(c.steps.begin(), c.steps.end(), [](const PressStep& step) {
            // Scripts without a Tap keep start-up's result, and the text expected for them below
            // is the connected one, so such a row must have steamVrRunning set to true.
            return step.kind == PressStep::Kind::Tap;
        });
        // Neither a press nor a missed window may overwrite this line. Any trigger status other
        // than 200 is expected to read as an HTTP error.
        EXPECT_EQ(app.view.text(&lastResultLabel),
                  !tapped                  ? L"Success - Connected to OpenVR (SteamVR)"
                  : c.triggerStatus == 200 ? L"Success - debugTrigger() OK (POST /debug/trigger)"
                                           : L"Failed - debugTrigger() FAILED: HTTP error");
    }
}

// ---- Texts ----

TEST(TimestampNow, IsLocalTimeOfDay) {
    // Checks the form only, since the value depends on the moment of the run.
    EXPECT_TRUE(isTimeOfDay(timestampNow()));
}

}  // namespace
}  // namespace vantrel::button_test
