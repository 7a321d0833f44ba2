// Checks the real Win32 main window of the button-test tool (run under Wine by win32_e2e.sh, or
// on Windows): the class, the window, the eighteen controls with their coordinates, styles and
// ids, the handles kept for the logic, and the dispatch of commands, ticks and destruction.
// A plain console program: prints each failure and exits non-zero if there was one.
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "steamvr/input/openvr_input.h"
#include "tests/support/ports.h"
#include "tests/support/scripted_openvr_runtime.h"
#include "tools/button_test/app.h"
#include "tools/button_test/win32_view.h"
#include "tools/button_test/win32_window.h"

namespace {

using namespace vantrel::button_test;

// A failed check is counted and the run goes on, so one run shows as many differences as possible.
// main() turns the count into the exit code.
int g_failures = 0;

// Makes text printable on a plain console: whatever lies outside printable ASCII becomes a
// question mark, so the ring in the driver label prints as "?". Two different texts can therefore
// look alike in a message.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return out;
}

// Conditions are passed as a comparison with an expected 1. The hexadecimal form is there for
// style values, whose flags cannot be read from a decimal number.
void expectEqual(const std::string& what, long long actual, long long expected) {
    if (actual != expected) {
        std::printf("FAIL %s: got %lld (0x%llx), expected %lld (0x%llx)\n", what.c_str(), actual,
                    actual, expected, expected);
        ++g_failures;
    }
}

// The wide texts are compared as they are; narrowing affects just the message.
void expectText(const std::string& what, const std::wstring& actual, const std::wstring& expected) {
    if (actual != expected) {
        std::printf("FAIL %s: got \"%s\", expected \"%s\"\n", what.c_str(), narrow(actual).c_str(),
                    narrow(expected).c_str());
        ++g_failures;
    }
}

// Holds up to 255 characters and cuts longer text. The buffer starts zeroed, so a failed call
// gives an empty string.
std::wstring windowText(HWND window) {
    wchar_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

std::wstring className(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

// If the list box reports an error, the count is negative, the loop does not run and the result is
// empty. LB_GETTEXT is not told the buffer's size, so a line must stay under 512 characters, its
// terminating zero included.
std::vector<std::wstring> listLines(HWND list) {
    std::vector<std::wstring> lines;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[512] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        lines.push_back(buffer);
    }
    return lines;
}

// The text after "hh:mm:ss - ".
std::wstring withoutStamp(const std::wstring& line) {
    // The stamp takes 8 characters and the separator 3. A line of 11 characters or fewer comes
    // back unchanged.
    return line.size() > 11 ? line.substr(11) : line;
}

// What each CreateWindowExW call asked for, seen by a CBT hook before the system adjusts
// anything (a separator gains a static edge, a list box drops WS_VSCROLL while it has no
// scroll bar to show).
struct CreateRequest {
    std::wstring className;
    std::wstring text;
    // A plain copy, good for its numbers and handles. Its name and class pointers are valid just
    // during the hook call, which is why both texts are stored as strings above.
    CREATESTRUCTW params{};
};

// Global because a hook procedure gets no pointer of its own from the caller. Filled in creation
// order: the main window first, then its controls.
std::vector<CreateRequest> g_requests;

// Windows calls this with HCBT_CREATEWND before a window is finished, with the values passed to
// CreateWindowExW. It only records: the values are copied and not changed.
LRESULT CALLBACK recordCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* params = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        CreateRequest request;
        // The class may be given as an atom instead of a name. Then the high word is zero and the
        // value is no pointer to read from, so the name stays empty.
        if (HIWORD(reinterpret_cast<ULONG_PTR>(params->lpszClass)) != 0) {
            request.className = params->lpszClass;
        }
        // Only the main window and the controls: not the input method's window that the
        // system makes along with a thread's first window.
        const bool mainWindow = request.className == kMainWindowClassName;
        if (!mainWindow && (params->style & WS_CHILD) == 0) {
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
        // A window may be created without a text, and a string must not be built from null.
        if (params->lpszName != nullptr) {
            request.text = params->lpszName;
        }
        request.params = *params;
        g_requests.push_back(request);
    }
    // The next hook's answer is passed on. A non-zero value of our own would make Windows refuse
    // to create the window.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Selects the style that styleOf() expects of a control.
enum class Kind { Label, Separator, Button, List };

struct ExpectedControl {
    const wchar_t* className;
    const wchar_t* text;
    // Position and size as passed to CreateWindowExW, relative to the main window's client area.
    // An id of 0 marks a control that sends no command the tool reacts to.
    int x, y, width, height, id;
    Kind kind;
};

// The complete style is compared, so an additional flag fails just like a missing one. SS_LEFT and
// BS_PUSHBUTTON are both 0, so a label and a button ask for the same number and only the class
// tells them apart.
LONG styleOf(Kind kind) {
    switch (kind) {
        case Kind::Label:
            return WS_CHILD | WS_VISIBLE | SS_LEFT;
        case Kind::Separator:
            return WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ;
        case Kind::Button:
            return WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
        case Kind::List:
            return WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOSEL |
                   LBS_NOINTEGRALHEIGHT;
    }
    // Reached just for a value outside the enum, as the cases above return for each kind.
    return 0;
}

// In creation order, which matters twice: entry i is compared with g_requests[i + 1], and the
// handles in AppState are checked by the same index. Adding or moving a control means changing the
// counts of 18 and 19 and the fixed indices in checkControls() too. The class names are in upper
// case because the requested ones are converted before the comparison.
const ExpectedControl kControls[] = {
    {L"STATIC", L"", 15, 15, 420, 2, 0, Kind::Separator},
    {L"STATIC", L"SteamVR Status:", 15, 25, 120, 20, 0, Kind::Label},
    {L"STATIC", L"Initializing...", 140, 25, 280, 20, 0, Kind::Label},
    {L"STATIC", L"Driver Status:", 15, 50, 120, 20, 0, Kind::Label},
    {L"STATIC", L"Not Connected", 140, 50, 280, 20, 0, Kind::Label},
    {L"STATIC", L"", 15, 80, 420, 2, 0, Kind::Separator},
    {L"STATIC", L"POST /debug/trigger actions:", 15, 90, 200, 20, 0, Kind::Label},
    {L"BUTTON", L"Tap", 15, 115, 410, 35, 203, Kind::Button},
    {L"STATIC", L"", 15, 164, 420, 2, 0, Kind::Separator},
    {L"STATIC", L"Driver utilities:", 15, 174, 150, 20, 0, Kind::Label},
    {L"BUTTON", L"Test Driver (/health + /status)", 15, 199, 200, 30, 204, Kind::Button},
    {L"BUTTON", L"Reconnect Driver", 225, 199, 200, 30, 205, Kind::Button},
    {L"STATIC", L"", 15, 244, 420, 2, 0, Kind::Separator},
    {L"STATIC", L"Event Log:", 15, 254, 100, 20, 0, Kind::Label},
    {L"LISTBOX", L"", 15, 276, 420, 180, 210, Kind::List},
    {L"STATIC", L"", 15, 466, 420, 2, 0, Kind::Separator},
    {L"STATIC", L"Last Result:", 15, 474, 85, 20, 0, Kind::Label},
    {L"STATIC", L"Ready", 105, 474, 320, 20, 0, Kind::Label},
};

// Reads the values back from the finished window, where checkMainWindowRequest() looks at what was
// asked for. Class values are reached through the window's handle.
void checkClassAndWindow(HWND window) {
    expectText("class name", className(window), L"VantrelHMDButtonTest");
    expectEqual("class style", static_cast<long long>(GetClassLongPtrW(window, GCL_STYLE)), 0);
    expectEqual("class extra bytes",
                static_cast<long long>(GetClassLongPtrW(window, GCL_CBCLSEXTRA)), 0);
    expectEqual("window extra bytes",
                static_cast<long long>(GetClassLongPtrW(window, GCL_CBWNDEXTRA)), 0);
    // System icons and cursors are shared: loading one again returns the same handle, so comparing
    // handles is enough. IDI_APPLICATION and IDC_ARROW have the same number, 32512.
    expectEqual("class icon is IDI_APPLICATION",
                GetClassLongPtrW(window, GCLP_HICON) ==
                    reinterpret_cast<ULONG_PTR>(LoadIconW(nullptr, MAKEINTRESOURCEW(32512))),
                1);
    expectEqual("class cursor is IDC_ARROW",
                GetClassLongPtrW(window, GCLP_HCURSOR) ==
                    reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))),
                1);
    // A system colour is given to a class as its index plus 1, because a brush value of 0 means no
    // background.
    expectEqual("class background",
                static_cast<long long>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND)),
                COLOR_BTNFACE + 1);
    expectEqual("class menu", static_cast<long long>(GetClassLongPtrW(window, GCLP_MENUNAME)), 0);

    expectText("title", windowText(window), L"Vantrel - HMD Button Test (POST /debug/trigger)");
    // The system adds WS_CLIPSIBLINGS to every top-level window and WS_EX_WINDOWEDGE to every
    // captioned one.
    expectEqual("window style", GetWindowLongW(window, GWL_STYLE) & ~WS_CLIPSIBLINGS,
                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    expectEqual("window extended style", GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE,
                0);
    expectEqual("no parent", GetParent(window) == nullptr, 1);
    expectEqual("no menu", GetMenu(window) == nullptr, 1);

    // The rectangle covers the whole window with caption and borders, in screen coordinates. On a
    // screen of 1024 x 768 the centred corner is (1024 - 470) / 2 = 277 and (768 - 560) / 2 = 104.
    RECT frame{};
    GetWindowRect(window, &frame);
    expectEqual("outer width", frame.right - frame.left, 470);
    expectEqual("outer height", frame.bottom - frame.top, 560);
    expectEqual("centred x", frame.left, (GetSystemMetrics(SM_CXSCREEN) - 470) / 2);
    expectEqual("centred y", frame.top, (GetSystemMetrics(SM_CYSCREEN) - 560) / 2);
}

// Windows ignores case in class names, and the hook sees the caller's spelling, so both sides are
// brought to upper case.
std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return text;
}

void checkMainWindowRequest() {
    // One main window and 18 controls. The hook leaves out other top-level windows, which would
    // disturb this count and shift the indices.
    expectEqual("windows created (main window and its controls)",
                static_cast<long long>(g_requests.size()), 19);
    // The count above has already reported the failure; returning keeps the next line from reading
    // an empty vector.
    if (g_requests.empty()) {
        return;
    }
    // A parent has to exist before its children, so the main window's request is the first one
    // recorded.
    const CreateRequest& main = g_requests[0];
    expectText("main window class asked for", main.className, L"VantrelHMDButtonTest");
    expectText("main window title asked for", main.text,
               L"Vantrel - HMD Button Test (POST /debug/trigger)");
    // No flag is masked out here, unlike in the check of the finished window: the hook sees the
    // style before WS_CLIPSIBLINGS is added.
    expectEqual("main window style asked for", main.params.style,
                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    // The system adds WS_EX_WINDOWEDGE to a captioned window before the hook sees it.
    expectEqual("main window extended style asked for",
                main.params.dwExStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0);
    expectEqual("main window x asked for", main.params.x,
                (GetSystemMetrics(SM_CXSCREEN) - 470) / 2);
    expectEqual("main window y asked for", main.params.y,
                (GetSystemMetrics(SM_CYSCREEN) - 560) / 2);
    expectEqual("main window width asked for", main.params.cx, 470);
    expectEqual("main window height asked for", main.params.cy, 560);
    expectEqual("main window without parent", main.params.hwndParent == nullptr, 1);
    expectEqual("main window without menu", main.params.hMenu == nullptr, 1);
    expectEqual("main window of this program", main.params.hInstance == GetModuleHandleW(nullptr),
                1);
    expectEqual("main window without parameter", main.params.lpCreateParams == nullptr, 1);
}

void checkControls(HWND window) {
    // The main window's entry is not counted. Without the test for size, an empty vector would
    // make the unsigned subtraction wrap to a huge number. The loop also stops at 18, the length
    // of the table.
    const std::size_t count = g_requests.size() > 1 ? g_requests.size() - 1 : 0;
    for (std::size_t i = 0; i < count && i < 18; ++i) {
        const ExpectedControl& expected = kControls[i];
        const CreateRequest& request = g_requests[i + 1];
        const CREATESTRUCTW& params = request.params;
        // Names the control in messages, counting from 1: the entry at index 7 appears as control
        // 8 (BUTTON "Tap").
        const std::string what = "control " + std::to_string(i + 1) + " (" +
                                 narrow(expected.className) + " \"" + narrow(expected.text) + "\")";
        expectText(what + " class", upper(request.className), expected.className);
        expectText(what + " text", request.text, expected.text);
        expectEqual(what + " x", params.x, expected.x);
        expectEqual(what + " y", params.y, expected.y);
        expectEqual(what + " width", params.cx, expected.width);
        expectEqual(what + " height", params.cy, expected.height);
        // For a child window the menu parameter carries the control's id.
        expectEqual(what + " id", static_cast<long long>(reinterpret_cast<INT_PTR>(params.hMenu)),
                    expected.id);
        expectEqual(what + " style", params.style, styleOf(expected.kind));
        expectEqual(what + " extended style", params.dwExStyle, 0);
        expectEqual(what + " parent", params.hwndParent == window, 1);
        expectEqual(what + " without instance", params.hInstance == nullptr, 1);
        expectEqual(what + " without parameter", params.lpCreateParams == nullptr, 1);
    }

    // The handles kept for the logic are the right controls, in creation order.
    std::vector<HWND> children;
    // Walks the window's direct children. The main window is not among them, so the indices match
    // kControls without an offset: children[7] is the Tap button.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    expectEqual("number of controls", static_cast<long long>(children.size()), 18);
    // The comparisons below use fixed indices up to 17, so they need the full number of controls.
    if (children.size() != 18) {
        return;
    }
    const AppState& state = appState();
    expectEqual("mainWindow", state.mainWindow == window, 1);
    expectEqual("steamVrStatusLabel", state.steamVrStatusLabel == children[2], 1);
    expectEqual("driverStatusLabel", state.driverStatusLabel == children[4], 1);
    expectEqual("tapButton", state.tapButton == children[7], 1);
    expectEqual("testDriverButton", state.testDriverButton == children[10], 1);
    expectEqual("reconnectButton", state.reconnectButton == children[11], 1);
    expectEqual("eventLogList", state.eventLogList == children[14], 1);
    expectEqual("lastResultLabel", state.lastResultLabel == children[17], 1);
}

// Commands and ticks reach the logic through the window procedure; nothing listens on the
// ports the driver client is pointed at, so each connection attempt fails at once.
void checkDispatch(HWND window) {
    // The steps build on each other. Log lines add up in one list box, so the indices further down
    // depend on how many lines the earlier commands wrote.
    AppState& state = appState();
    HWND driverLabel = static_cast<HWND>(state.driverStatusLabel);
    HWND list = static_cast<HWND>(state.eventLogList);
    HWND lastResult = static_cast<HWND>(state.lastResultLabel);

    // The message is sent straight to the window procedure, so the test does not wait for a real
    // timer. WM_TIMER carries the timer's id in wParam, and one that is not the status timer's
    // must be ignored.
    SendMessageW(window, WM_TIMER, IDT_STATUS_TIMER + 1, 0);
    expectText("another timer id does nothing", windowText(driverLabel), L"Not Connected");
    SendMessageW(window, WM_TIMER, IDT_STATUS_TIMER, 0);
    expectText("status tick before any button", windowText(driverLabel),
               L"[\u25CB] Not Initialized");

    // List boxes report to their parent with WM_COMMAND too, so the event log's own id can arrive
    // here and must not trigger an action.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_EVENT_LOG, 0), 0);
    expectEqual("another command id adds no line", static_cast<long long>(listLines(list).size()),
                0);

    // The notification code in the high word is not looked at.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_TAP_BUTTON, 7), 0);
    std::vector<std::wstring> lines = listLines(list);
    expectEqual("Tap log lines", static_cast<long long>(lines.size()), 3);
    if (lines.size() == 3) {
        expectText("Tap line 1", withoutStamp(lines[0]),
                   L"Sending POST /debug/trigger (synthetic trigger)...");
        expectText("Tap line 2", withoutStamp(lines[1]),
                   L"Driver not connected, attempting to connect...");
        // Just the first 16 characters, the length of "Connect failed: ", are compared. What
        // follows is the reason for the failure, which is not fixed here. The check of the last
        // result does the same with 21 characters.
        expectText("Tap line 3 start", withoutStamp(lines[2]).substr(0, 16), L"Connect failed: ");
    }
    expectText("Tap last result start", windowText(lastResult).substr(0, 21),
               L"Failed - Tap FAILED: ");

    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_TEST_DRIVER_BUTTON, BN_CLICKED), 0);
    lines = listLines(list);
    // Tap left the lines at 0 to 2, so this command's first line is at 3. Too short a list gives
    // an empty text and a reported failure instead of a read past the end.
    expectText("Test Driver first line", lines.size() > 3 ? withoutStamp(lines[3]) : L"",
               L"Testing driver connection...");
    expectText("Test Driver last result", windowText(lastResult), L"Failed - Driver not available");

    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_RECONNECT_BUTTON, BN_CLICKED), 0);
    lines = listLines(list);
    // Index 7 also fixes how much Test Driver writes: four lines, at 3 to 6.
    expectText("Reconnect first line", lines.size() > 7 ? withoutStamp(lines[7]) : L"",
               L"Reconnecting driver client...");
    expectText("Reconnect last result", windowText(lastResult), L"Failed - Reconnect failed");
    // The label's creation text has no ring in front, so this text shows that the label was
    // updated after the connection attempts.
    expectText("driver label after the actions", windowText(driverLabel),
               L"[\u25CB] Not Connected");

    // A press that SteamVR reports reaches the list through the status tick.
    auto runtime = std::make_shared<vantrel::steamvr::ScriptedOpenVRRuntime>();
    // The runtime is shared with the input, so the test can still queue events into it after
    // handing it over.
    state.vrInput = vantrel::steamvr::createOpenVRInput(runtime);
    state.vrInput->setEventCallback(
        [](const vantrel::steamvr::VREvent& event) { onVREvent(event); });
    state.vrInput->initialize();
    // Queued for device 0 and button 32. Nothing is logged yet: the input has to be polled first,
    // which the status tick below does.
    runtime->queueButtonEvent(vantrel::steamvr::kOpenVREventButtonPress, 0, 32, 0.0F);
    SendMessageW(window, WM_TIMER, IDT_STATUS_TIMER, 0);
    lines = listLines(list);
    // This is the wording for a press that no sent trigger awaits. The Tap above failed to
    // connect, so there is no latency to report.
    expectText("press line", lines.empty() ? L"" : withoutStamp(lines.back()),
               L"SteamVR: button 32 pressed on device 0");
    state.vrInput->shutdown();
    // Cleared before the window goes away, so that no later event reaches onVREvent() and writes
    // to a list box that no longer exists.
    state.vrInput->setEventCallback(nullptr);

    // Destroying the window ends the loop: the quit message with exit code 0 is queued.
    DestroyWindow(window);
    MSG message{};
    // DestroyWindow() has delivered WM_DESTROY by the time it returns, so the quit message must
    // already be there. It belongs to the thread and not to a window, hence the null handle.
    // PeekMessageW does not wait, so a missing message fails the check instead of hanging the
    // program.
    const BOOL quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    expectEqual("WM_QUIT after WM_DESTROY", quit, 1);
    expectEqual("quit exit code", static_cast<long long>(message.wParam), 0);
}

}  // namespace

int main() {
    const std::unique_ptr<IAppView> view = createWin32View();
    AppState& state = appState();
    // The state holds a plain pointer and the view is owned here. It is set before the window is
    // created, so that the logic has a view from the first message on.
    state.view = view.get();
    // A range nobody listens on; never the driver's 27015-27025.
    const vantrel::test::Ports ports = vantrel::test::takePorts(3);
    // Set before a command is sent, so the first connection attempt, which Tap makes, already uses
    // this range.
    state.environment.portStart = ports.first;
    state.environment.portEnd = ports.last();

    // Installed for this thread alone, which is why no module handle is needed. It is removed
    // right after the window is created, so g_requests holds just what createMainWindow() caused.
    HHOOK hook = SetWindowsHookExW(WH_CBT, recordCreation, nullptr, GetCurrentThreadId());
    HWND window = createMainWindow(GetModuleHandleW(nullptr));
    UnhookWindowsHookEx(hook);
    if (window == nullptr) {
        std::printf("FAIL the main window could not be created (error %lu)\n", GetLastError());
        return 1;
    }
    // checkDispatch() has to come last: it changes the labels and the list and destroys the window
    // that the other checks read from.
    checkClassAndWindow(window);
    checkMainWindowRequest();
    checkControls(window);
    checkDispatch(window);

    // The view is destroyed when main() returns, while the shared state lives on, so its pointer
    // is cleared first.
    state.view = nullptr;
    if (g_failures != 0) {
        std::printf("%d check(s) failed\n", g_failures);
        return 1;
    }
    std::printf("win32_window_test: all checks passed\n");
    return 0;
}
