/*
 * Creates the main window with its child controls and routes its messages to the application
 * logic. createMainWindow registers the class and creates the window; during that call WM_CREATE
 * makes windowProc run createControls, which fills the control handles in the shared AppState, and
 * only afterwards is the window's own handle stored there. Button commands then go to pressButton
 * and ticks of the status timer to onTimerTick.
 */
#include "tools/button_test/win32_window.h"

#include <commctrl.h>

#include "tools/button_test/app.h"
#include "tools/button_test/app_texts.h"

namespace vantrel::button_test {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be private to this unit.
const wchar_t kMainWindowClassName[] = L"VantrelHMDButtonTest";

namespace {

// The system's application icon and arrow cursor: IDI_APPLICATION and IDC_ARROW as wide
// resource names, which the headers give only while UNICODE is defined.
const LPCWSTR kApplicationIcon = MAKEINTRESOURCEW(32512);
const LPCWSTR kArrowCursor = MAKEINTRESOURCEW(32512);

constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kSeparatorStyle = WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
// LBS_NOINTEGRALHEIGHT keeps the exact height asked for, where a list box would otherwise shrink
// to whole lines. Without LBS_SORT the lines stay in the order they were added.
constexpr DWORD kListStyle =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOSEL | LBS_NOINTEGRALHEIGHT;

// The control id of each button, as its WM_COMMAND carries it.
struct ButtonControl {
    AppButton button;
    int id;
};
constexpr ButtonControl kButtonControls[] = {
    {AppButton::Tap, IDC_TAP_BUTTON},
    {AppButton::TestDriver, IDC_TEST_DRIVER_BUTTON},
    {AppButton::Reconnect, IDC_RECONNECT_BUTTON},
};

// An id outside the table gives None, so windowProc can pass on a WM_COMMAND without checking
// which control sent it.
AppButton buttonOfCommand(int id) {
    for (const ButtonControl& control : kButtonControls) {
        if (control.id == id) {
            return control.button;
        }
    }
    return AppButton::None;
}

// One child control in client coordinates; controls without a command id get none.
HWND createChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int x,
                 int y, int width, int height, int id = 0) {
    // For a WS_CHILD window the menu parameter carries the control id; going through INT_PTR
    // widens the int to pointer size before the cast.
    HMENU menuOrId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
    return CreateWindowExW(0, className, text, style, x, y, width, height, parent, menuOrId,
                           nullptr, nullptr);
}

}  // namespace

// Runs while the main window is being created, so `parent` is the window: the state record
// does not know it yet.
void createControls(HWND parent) {
    constexpr int margin = 15;
    constexpr int contentWidth = 420;
    constexpr int valueX = margin + 125;
    constexpr int valueWidth = 280;
    constexpr int labelHeight = 20;
    constexpr int separatorHeight = 2;
    constexpr int buttonWidth = 200;
    constexpr int buttonGap = 10;
    AppState& state = appState();

    auto separator = [&](int y) {
        createChild(parent, L"STATIC", L"", kSeparatorStyle, margin, y, contentWidth,
                    separatorHeight);
    };
    auto label = [&](const wchar_t* text, int x, int y, int width) {
        return createChild(parent, L"STATIC", text, kLabelStyle, x, y, width, labelHeight);
    };
    auto handle = [](HWND window) { return static_cast<WindowHandle>(window); };

    // `y` is the top of the next row and grows by row height plus gap, so changing one step moves
    // everything below it. It reaches 115 at the wide button, 276 at the list and 474 at the last
    // label, which ends at 494.
    int y = 15;
    separator(y);
    y += 10;

    label(kSteamVrStatusCaption, margin, y, 120);
    state.steamVrStatusLabel = handle(label(kInitialSteamVrStatus, valueX, y, valueWidth));
    y += 25;

    label(kDriverStatusCaption, margin, y, 120);
    state.driverStatusLabel = handle(label(kInitialDriverStatus, valueX, y, valueWidth));
    y += 30;

    separator(y);
    y += 10;
    label(kTriggerActionsHeading, margin, y, 200);
    y += 25;

    // Its width of 200 + 10 + 200 = 410 lines up its right edge, at 425, with that of the pair of
    // buttons below.
    state.tapButton =
        handle(createChild(parent, L"BUTTON", kTapCaption, kButtonStyle, margin, y,
                           buttonWidth + buttonGap + buttonWidth, 35, IDC_TAP_BUTTON));
    y += 35 + 14;

    separator(y);
    y += 10;
    label(kDriverUtilitiesHeading, margin, y, 150);
    y += 25;

    state.testDriverButton =
        handle(createChild(parent, L"BUTTON", kTestDriverCaption, kButtonStyle, margin, y,
                           buttonWidth, 30, IDC_TEST_DRIVER_BUTTON));
    state.reconnectButton = handle(createChild(parent, L"BUTTON", kReconnectCaption, kButtonStyle,
                                               margin + buttonWidth + buttonGap, y, buttonWidth, 30,
                                               IDC_RECONNECT_BUTTON));
    y += 30 + 15;

    separator(y);
    y += 10;
    label(kEventLogHeading, margin, y, 100);
    y += 22;

    state.eventLogList = handle(createChild(parent, L"LISTBOX", L"", kListStyle, margin, y,
                                            contentWidth, 180, IDC_EVENT_LOG));
    y += 180 + 10;

    separator(y);
    y += 8;
    label(kLastResultCaption, margin, y, 85);
    state.lastResultLabel = handle(label(kInitialLastResult, margin + 90, y, 320));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            createControls(window);
            // Zero lets creation go on; -1 would destroy the window and make CreateWindowExW
            // return null.
            return 0;
        case WM_COMMAND:
            pressButton(buttonOfCommand(LOWORD(wParam)));
            return 0;
        case WM_TIMER:
            if (wParam == IDT_STATUS_TIMER) {
                onTimerTick();
            }
            return 0;
        case WM_DESTROY:
            KillTimer(window, IDT_STATUS_TIMER);
            // Puts WM_QUIT in the thread's queue, which ends a GetMessage loop with exit code 0.
            PostQuitMessage(0);
            return 0;
        default:
            // WM_CLOSE also lands here: the default handling destroys the window, which brings the
            // WM_DESTROY case above.
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND createMainWindow(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);

    // A failed registration shows up as a failed creation below.
    WNDCLASSW windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, kApplicationIcon);
    windowClass.hCursor = LoadCursorW(nullptr, kArrowCursor);
    // A window class accepts a system colour index plus one in place of a brush; the added one
    // keeps index 0 from reading as no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kMainWindowClassName;
    RegisterClassW(&windowClass);

    // Centred; on a screen narrower than the window x is negative (division truncates to zero).
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2;
    // On a 1920 by 1080 screen this gives x = (1920 - 470) / 2 = 725 and y = (1080 - 560) / 2 =
    // 260.
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2;
    // The style has neither WS_THICKFRAME nor WS_MAXIMIZEBOX, so the user cannot resize the
    // window; the fixed control positions depend on that.
    HWND window =
        CreateWindowExW(0, kMainWindowClassName, kWindowTitle,
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                        kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
    appState().mainWindow = window;
    return window;
}

}  // namespace vantrel::button_test
