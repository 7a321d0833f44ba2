// The button-test main window: its class, its eighteen controls and its window procedure.
// WinMain (win32_main.cpp) creates it and runs the message loop around it.
#pragma once

#include <windows.h>

namespace vantrel::button_test {

constexpr int IDC_TAP_BUTTON = 203;
constexpr int IDC_TEST_DRIVER_BUTTON = 204;
constexpr int IDC_RECONNECT_BUTTON = 205;
constexpr int IDC_EVENT_LOG = 210;
constexpr UINT_PTR IDT_STATUS_TIMER = 211;
constexpr UINT kStatusTimerIntervalMs = 250;

// Outer size, frame and caption included.
constexpr int kMainWindowWidth = 470;
constexpr int kMainWindowHeight = 560;

extern const wchar_t kMainWindowClassName[];

// Initialises the common controls, registers the window class and creates the fixed-size main
// window centred on the screen; its controls exist when this returns. Stores the window in
// AppState.mainWindow and returns it (null when creation failed). Not yet shown.
HWND createMainWindow(HINSTANCE instance);

// Builds the eighteen controls in `parent` and stores the seven the logic uses in AppState.
void createControls(HWND parent);

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vantrel::button_test
