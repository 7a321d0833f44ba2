/*
 * Runs a small tool that fires test triggers at a driver over HTTP and reports whether SteamVR
 * then sees the press. All functions share the one record behind appState(). Button actions create
 * the driver client on demand, call it synchronously and write the outcome to the log and the
 * result label. A successful Tap also enters the press watch, which is settled later from
 * onTimerTick, either by an event passed to onVREvent or by its window running out. The view and
 * environment have to be in the record before startUp, because log lines without a view are
 * dropped and the environment is read there.
 */
#include "tools/button_test/app.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <utility>
#include <vector>

#include "common/time_text.h"
#include "common/utf8.h"
#include "steamvr/input/openvr_input.h"

namespace vantrel::button_test {
namespace {

using steamvr::ConnectResult;
using steamvr::PressOutcome;
using steamvr::TriggerResult;
using steamvr::VREvent;
using steamvr::VREventType;

constexpr int kMaxLogLines = 100;

// The record lives in a function-local static: it is made on first use, after the global
// logger, and so released before it (the console lock is never released); the driver client and
// VR input may then still log from their destructors.
AppState& stateStorage() {
    static AppState state;
    return state;
}

IAppView* view() {
    return appState().view;
}

// Without a view the text is dropped, so the actions can run with no window and still update the
// state record.
void setLabel(WindowHandle label, const std::wstring& text) {
    if (view() != nullptr) {
        view()->setText(label, text);
    }
}

std::wstring portText(int port) {
    return std::to_wstring(port);
}

// Dereferences the client unchecked, so it may be called only after beginDriverAction has returned
// true.
std::wstring lastDriverError() {
    return utf8ToWide(appState().driverApi->getLastError());
}

// Send times and expiry checks both use this clock, which keeps them comparable and unaffected by
// changes to the wall clock.
std::int64_t steadyMs() {
    return steamvr::wholeMilliseconds(steamvr::steadySinceEpoch(appState().environment.steadyNow));
}

void logPressOutcomes(const std::vector<PressOutcome>& outcomes) {
    for (const PressOutcome& outcome : outcomes) {
        appendLog(utf8ToWide(steamvr::pressOutcomeText(outcome, appState().pressWatch.window())));
    }
}

// A Tap's trigger went out at `sentMs`: while SteamVR is connected, watch for its press.
void watchForPress(std::int64_t sentMs) {
    AppState& state = appState();
    // onTimerTick polls only an initialized input, so without a connection no press event could
    // arrive to settle this Tap.
    if (state.vrInput && state.vrInput->isInitialized() && !state.steamVrQuit) {
        state.pressWatch.triggerSent(sentMs);
    }
}

// Common prologue of the three actions: log what starts and make sure a client exists.
bool beginDriverAction(const std::wstring& firstLine) {
    appendLog(firstLine);
    ensureDriverApi();
    // Creation can yield null. The action then stops here, and the next button press tries to
    // create the client again.
    if (!appState().driverApi) {
        setLastResult(L"Driver client not available", false);
        return false;
    }
    return true;
}

}  // namespace

AppState& appState() {
    return stateStorage();
}

// The record is replaced in place: references from appState() stay valid, but pointers to the old
// driver client or VR input do not.
void resetAppState() {
    // The old record is destroyed only once the fresh one is in place: a VR input may still
    // deliver an event to onVREvent from its destructor.
    AppState old = std::exchange(stateStorage(), AppState());
}

std::wstring timestampNow() {
    const std::tm parts = common::localTime(std::chrono::system_clock::now());
    // The text needs 9 characters with its terminator, as in "14:05:09", so 16 leaves room.
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"%02d:%02d:%02d", parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

void appendLog(const std::wstring& text) {
    IAppView* v = view();
    if (v == nullptr) {
        return;
    }
    const WindowHandle list = appState().eventLogList;
    v->addListLine(list, timestampNow() + L" - " + text);
    int count = v->listLineCount(list);
    v->setListTopIndex(list, count - 1);
    while (count > kMaxLogLines) {
        v->deleteListLine(list, 0);
        --count;
    }
}

// The prefix goes only to the label; lastResult keeps the bare text. With ok false, "Reconnect
// failed" is shown as "Failed - Reconnect failed".
void setLastResult(const std::wstring& text, bool ok) {
    AppState& state = appState();
    state.lastResult = text;
    state.lastResultOk = ok;
    setLabel(state.lastResultLabel, (ok ? L"Success - " : L"Failed - ") + text);
}

// Does nothing once a client exists, so later changes to the environment's host or ports do not
// reach that client.
void ensureDriverApi() {
    AppState& state = appState();
    if (!state.driverApi) {
        state.driverApi = steamvr::createDriverApi(
            state.environment.host, state.environment.portStart, state.environment.portEnd);
    }
}

// With no VR input the SteamVR label keeps its text, while the driver label is refreshed in every
// case.
void updateStatus() {
    AppState& state = appState();
    if (state.vrInput) {
        if (state.vrInput->isInitialized()) {
            setLabel(state.steamVrStatusLabel, L"[\u25CF] Connected");
        } else if (state.vrInput->isAvailable()) {
            setLabel(state.steamVrStatusLabel, L"[\u25CB] Available (not connected)");
        } else {
            setLabel(state.steamVrStatusLabel, L"[\u25CB] Not Running");
        }
    }
    updateDriverStatus();
}

// Takes the client's own answer as the truth and overwrites driverConnected with it. After a lost
// connection driverPort keeps the last port, so it is meaningful only while driverConnected is
// true.
void updateDriverStatus() {
    AppState& state = appState();
    if (!state.driverApi) {
        setLabel(state.driverStatusLabel, L"[\u25CB] Not Initialized");
    } else if (state.driverApi->isConnected()) {
        state.driverConnected = true;
        state.driverPort = state.driverApi->getPort();
        setLabel(state.driverStatusLabel,
                 L"[\u25CF] Connected (port " + portText(state.driverPort) + L")");
    } else {
        state.driverConnected = false;
        setLabel(state.driverStatusLabel, L"[\u25CB] Not Connected");
    }
}

void onTap() {
    AppState& state = appState();
    if (!beginDriverAction(L"Sending POST /debug/trigger (synthetic trigger)...")) {
        return;
    }
    steamvr::IDriverApi& api = *state.driverApi;
    // Tap reuses an open connection, unlike the other two actions, which drop it first.
    if (!api.isConnected()) {
        appendLog(L"Driver not connected, attempting to connect...");
        if (api.connect() != ConnectResult::Ok) {
            const std::wstring error = lastDriverError();
            appendLog(L"Connect failed: " + error);
            setLastResult(L"Tap FAILED: " + error, false);
            // This path skips the status refresh at the end; the next timer tick updates the
            // driver label.
            return;
        }
        state.driverPort = api.getPort();
        appendLog(L"Connected to driver on port " + portText(state.driverPort));
    }
    // Read before the request, so the time given to the watch is not delayed by a slow HTTP reply.
    const std::int64_t sentMs = steadyMs();
    switch (api.debugTrigger()) {
        case TriggerResult::Ok:
            appendLog(L"debugTrigger() OK");
            setLastResult(L"debugTrigger() OK (POST /debug/trigger)", true);
            // Only an accepted trigger is watched, since a failed one gives no press to wait for.
            watchForPress(sentMs);
            break;
        case TriggerResult::HttpError:
            appendLog(
                L"debugTrigger() FAILED: HTTP error (driver reachable but route refused "
                L"\u2014 version skew?)");
            setLastResult(L"debugTrigger() FAILED: HTTP error", false);
            break;
        case TriggerResult::ConnectionRefused:
            appendLog(L"debugTrigger() FAILED: connection refused (driver not running?)");
            setLastResult(L"debugTrigger() FAILED: connection refused", false);
            break;
    }
    updateDriverStatus();
}

void onTestDriver() {
    AppState& state = appState();
    if (!beginDriverAction(L"Testing driver connection...")) {
        return;
    }
    steamvr::IDriverApi& api = *state.driverApi;
    // Dropping the connection first makes the result depend on a new connect, not on one left from
    // earlier.
    api.disconnect();
    appendLog(L"Attempting to connect to driver HTTP server...");
    if (api.connect() != ConnectResult::Ok) {
        state.driverConnected = false;
        appendLog(L"Failed to connect to driver: " + lastDriverError());
        appendLog(L"Make sure SteamVR is running with Vantrel driver installed");
        setLastResult(L"Driver not available", false);
    } else {
        state.driverConnected = true;
        state.driverPort = api.getPort();
        const std::wstring port = portText(state.driverPort);
        appendLog(L"Connected to driver on port " + port);
        appendLog(L"Sending GET /status to driver...");
        // Connecting is not enough to pass: the port may answer while the status request still
        // fails.
        if (api.checkStatus()) {
            appendLog(L"Driver /status: OK");
            setLastResult(L"Driver connected on port " + port, true);
        } else {
            appendLog(L"Driver /status failed: " + lastDriverError());
            setLastResult(L"Driver /status failed", false);
        }
    }
    // Asks the client again, so a connection lost during the status request replaces the true set
    // above.
    updateDriverStatus();
}

// Renews the connection without a status request; driverPort changes only on success.
void onReconnect() {
    AppState& state = appState();
    if (!beginDriverAction(L"Reconnecting driver client...")) {
        return;
    }
    steamvr::IDriverApi& api = *state.driverApi;
    api.disconnect();
    if (api.connect() != ConnectResult::Ok) {
        appendLog(L"Reconnect failed: " + lastDriverError());
        setLastResult(L"Reconnect failed", false);
    } else {
        state.driverPort = api.getPort();
        appendLog(L"Reconnected on port " + portText(state.driverPort));
        setLastResult(L"Driver reconnected", true);
    }
    updateDriverStatus();
}

void pressButton(AppButton button) {
    switch (button) {
        case AppButton::None:
            return;
        case AppButton::Tap:
            onTap();
            return;
        case AppButton::TestDriver:
            onTestDriver();
            return;
        case AppButton::Reconnect:
            onReconnect();
            return;
    }
}

void onVREvent(const VREvent& event) {
    AppState& state = appState();
    switch (event.type) {
        case VREventType::Quit:
            // The quit is the last word: no press is awaited or reported after it.
            state.steamVrQuit = true;
            // Clearing also keeps the rest of the current timer tick from reporting the waiting
            // Taps as expired.
            state.pressWatch.clear();
            appendLog(L"Event: SteamVR quit - exiting");
            if (view() != nullptr) {
                view()->postQuit();
            }
            return;
        case VREventType::ButtonPressed:
            // One poll may deliver a press after the quit, and the flag makes it ignored.
            if (!state.steamVrQuit) {
                logPressOutcomes(state.pressWatch.onPress(event));
            }
            return;
        // Connection changes need no handling here because updateStatus asks the VR input for its
        // state on every tick.
        case VREventType::Connected:
        case VREventType::Disconnected:
        case VREventType::ButtonReleased:
            return;
    }
}

void onTimerTick() {
    AppState& state = appState();
    if (state.vrInput && state.vrInput->isInitialized()) {
        state.vrInput->pollEvents();
    }
    // After the poll, so that a press that came in time is counted before its window closes.
    if (state.pressWatch.awaiting()) {
        logPressOutcomes(state.pressWatch.expire(steadyMs()));
    }
    // Comes last so that the labels show any connection change the poll has just brought.
    updateStatus();
}

void startUp() {
    AppState& state = appState();
    const auto& makeVRInput = state.environment.makeVRInput;
    state.vrInput = makeVRInput ? makeVRInput() : steamvr::createOpenVRInput();
    if (state.vrInput) {
        // Set before initialize() so that events raised while connecting are not missed. The
        // lambda captures nothing and reaches the state through appState(), so it holds no pointer
        // into the record.
        state.vrInput->setEventCallback([](const VREvent& event) { onVREvent(event); });
        appendLog(L"Initializing SteamVR connection (for Quit event)...");
        if (state.vrInput->initialize()) {
            const std::wstring name = utf8ToWide(state.vrInput->getRuntimeName());
            appendLog(L"SteamVR connected: " + name);
            setLastResult(L"Connected to " + name, true);
        } else {
            // Failure is not fatal: the input is kept and the driver buttons work, but Taps are
            // not watched for a press.
            appendLog(
                L"SteamVR not running (stub mode) - button presses still work via driver HTTP");
            setLastResult(L"SteamVR not running - stub mode", false);
        }
    }
    appendLog(L"Click 'Test Driver' to check driver HTTP connection");
    appendLog(L"Ready - Click 'Tap' to fire one POST /debug/trigger");
}

// Closes both connections but keeps the objects, which are destroyed with the state record. Either
// may be null, for example when no button was ever pressed.
void shutDown() {
    AppState& state = appState();
    if (state.driverApi) {
        state.driverApi->disconnect();
    }
    if (state.vrInput) {
        state.vrInput->shutdown();
    }
}

}  // namespace vantrel::button_test
