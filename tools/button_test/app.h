// The button-test tool's state and actions, apart from any window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/utf8.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/input/press_watch.h"
#include "steamvr/input/vr_input.h"
#include "tools/button_test/app_button.h"
#include "tools/button_test/app_texts.h"
#include "tools/button_test/app_view.h"

namespace vantrel::button_test {

// Where the tool's collaborators come from. The shipped program uses the defaults; tests point
// the driver client at their own ports and give the VR input a substitute runtime.
struct AppEnvironment {
    std::string host = "127.0.0.1";
    int portStart = steamvr::kDriverPortFirst;
    int portEnd = steamvr::kDriverPortLast;
    std::function<std::unique_ptr<steamvr::IVRInput>()> makeVRInput;  // empty: createOpenVRInput
    steamvr::SteadyNow steadyNow;  // the clock of the press watch; empty: the steady clock
};

struct AppState {
    std::shared_ptr<steamvr::IVRInput> vrInput;
    std::unique_ptr<steamvr::IDriverApi> driverApi;
    bool driverConnected = false;
    int driverPort = 0;
    std::wstring lastResult = kInitialLastResult;
    bool lastResultOk = true;
    WindowHandle mainWindow = nullptr;
    WindowHandle steamVrStatusLabel = nullptr;
    WindowHandle driverStatusLabel = nullptr;
    WindowHandle tapButton = nullptr;
    WindowHandle testDriverButton = nullptr;
    WindowHandle reconnectButton = nullptr;
    WindowHandle eventLogList = nullptr;
    WindowHandle lastResultLabel = nullptr;

    // Not part of the window: how the logic reaches the screen and its collaborators.
    IAppView* view = nullptr;
    AppEnvironment environment;
    // The Taps whose press SteamVR has yet to report (only while SteamVR is connected).
    steamvr::PressWatch pressWatch{kPressWindow};
    bool steamVrQuit = false;  // once SteamVR quits, the tool reports no more presses
};

// The one global state record.
AppState& appState();

// Puts a fresh record in place of the current one (destroying its driver client and VR input
// without shutting them down first). For tests that run several cases in one process; the
// program never calls it.
void resetAppState();

void startUp();
void shutDown();
void onTimerTick();
void onTap();
void onTestDriver();
void onReconnect();
// Runs the action of `button`; AppButton::None does nothing.
void pressButton(AppButton button);
void onVREvent(const steamvr::VREvent& event);
void updateStatus();
void updateDriverStatus();
void appendLog(const std::wstring& text);
void setLastResult(const std::wstring& text, bool ok);
void ensureDriverApi();
using common::utf8ToWide;
std::wstring timestampNow();

}  // namespace vantrel::button_test
