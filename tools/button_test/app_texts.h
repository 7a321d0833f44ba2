// The button-test window's fixed texts, written once for the Win32 window, the terminal window
// and the logic.
#pragma once

#include <chrono>

namespace vantrel::button_test {

constexpr const wchar_t* kWindowTitle = L"Vantrel - HMD Button Test (POST /debug/trigger)";

// Captions of the labels and headings, top to bottom.
constexpr const wchar_t* kSteamVrStatusCaption = L"SteamVR Status:";
constexpr const wchar_t* kDriverStatusCaption = L"Driver Status:";
constexpr const wchar_t* kTriggerActionsHeading = L"POST /debug/trigger actions:";
constexpr const wchar_t* kDriverUtilitiesHeading = L"Driver utilities:";
constexpr const wchar_t* kEventLogHeading = L"Event Log:";
constexpr const wchar_t* kLastResultCaption = L"Last Result:";

// Captions of the three buttons.
constexpr const wchar_t* kTapCaption = L"Tap";
constexpr const wchar_t* kTestDriverCaption = L"Test Driver (/health + /status)";
constexpr const wchar_t* kReconnectCaption = L"Reconnect Driver";

// What the value labels show until the logic first sets them.
constexpr const wchar_t* kInitialSteamVrStatus = L"Initializing...";
constexpr const wchar_t* kInitialDriverStatus = L"Not Connected";
constexpr const wchar_t* kInitialLastResult = L"Ready";

// How long after a Tap's trigger the tool waits for SteamVR to report the button press.
constexpr std::chrono::milliseconds kPressWindow{1000};

}  // namespace vantrel::button_test
