// Stop requests on Windows: a console control handler that sets an event main waits for.
#include <windows.h>

#include <atomic>

#include "tools/driver_sim/stop_request.h"

namespace vantrel::sim {
namespace {

HANDLE stopEvent = nullptr;
std::atomic<DWORD> stopType{CTRL_C_EVENT};

// Runs on a thread of its own. For a closed console, log-off or shut-down the process ends as
// soon as this returns, so it waits for main to finish instead; main's return then ends the
// process (with main's exit code) while this still waits.
BOOL WINAPI onConsoleControl(DWORD type) {
    stopType = type;
    SetEvent(stopEvent);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

const char* controlName(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "console closed";
        case CTRL_LOGOFF_EVENT:
            return "log-off";
        case CTRL_SHUTDOWN_EVENT:
            return "shut-down";
        default:
            return "console control event";
    }
}

}  // namespace

void watchForStopRequests() {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::string waitForStopRequest() {
    WaitForSingleObject(stopEvent, INFINITE);
    return controlName(stopType.load());
}

}  // namespace vantrel::sim
