#include <unistd.h>

#include <csignal>

#include "tools/vantrelctl/console_session.h"

namespace vantrel::ctl {
namespace {

std::atomic<bool>* loopRunning = nullptr;
std::atomic<bool>* stopRequested = nullptr;

// While a watch or a trigger series runs, the first Ctrl-C ends it cleanly; otherwise Ctrl-C
// ends the program as usual.
extern "C" void onInterrupt(int) {
    if (!loopRunning->load() || stopRequested->exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

ConsoleSession::ConsoleSession(std::atomic<bool>& running, std::atomic<bool>& stop) {
    static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");
    loopRunning = &running;
    stopRequested = &stop;
    if (std::signal(SIGINT, onInterrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);  // started with Ctrl-C ignored, e.g. in the background
    }
}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::outIsTerminal() const {
    return isatty(STDOUT_FILENO) == 1;
}

}  // namespace vantrel::ctl
