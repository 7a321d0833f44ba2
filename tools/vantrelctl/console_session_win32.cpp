#include <windows.h>

#include "tools/vantrelctl/console_session.h"

namespace vantrel::ctl {
namespace {

std::atomic<bool>* loopRunning = nullptr;
std::atomic<bool>* stopRequested = nullptr;
std::atomic<unsigned> outputCodePageToRestore{0};

void restoreOutputCodePage() {
    const unsigned codePage = outputCodePageToRestore.exchange(0);
    if (codePage != 0) {
        SetConsoleOutputCP(codePage);
    }
}

// Runs on a thread of its own. While a watch or a trigger series runs, the first Ctrl-C ends
// it cleanly; otherwise (and for Ctrl-Break or closing the console) the default handler ends
// the program, after the console has its code page back.
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT && loopRunning->load() && !stopRequested->exchange(true)) {
        return TRUE;
    }
    restoreOutputCodePage();
    return FALSE;
}

}  // namespace

ConsoleSession::ConsoleSession(std::atomic<bool>& running, std::atomic<bool>& stop) {
    loopRunning = &running;
    stopRequested = &stop;
    // The driver's texts and ours are UTF-8; a console shows them as such only in code page
    // 65001. Without a console (output redirected, no window) there is nothing to change.
    const UINT previous = GetConsoleOutputCP();
    if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        outputCodePageToRestore = previous;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

ConsoleSession::~ConsoleSession() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    restoreOutputCodePage();
}

bool ConsoleSession::outIsTerminal() const {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace vantrel::ctl
