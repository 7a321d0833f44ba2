// The Windows entry point of the button-test tool: the main window, the status timer and the
// message loop. What the tool does is in app.cpp; the window in win32_window.cpp.
#include <windows.h>

#include <memory>

#include "tools/button_test/app.h"
#include "tools/button_test/win32_view.h"
#include "tools/button_test/win32_window.h"

using namespace vantrel::button_test;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showCommand) {
    const std::unique_ptr<IAppView> view = createWin32View();
    AppState& state = appState();
    state.view = view.get();

    HWND window = createMainWindow(instance);
    if (window == nullptr) {
        state.view = nullptr;
        return 0;
    }

    // The VR input and the first log lines, before the window is visible.
    startUp();
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    SetTimer(window, IDT_STATUS_TIMER, kStatusTimerIntervalMs, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // Closes the driver client and the VR input while the global logger still exists.
    shutDown();
    state.view = nullptr;
    return 0;
}
