// vantrelctl: every route of the Vantrel driver from the command line.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vantrelctl/cli.h"

namespace {

std::atomic<bool> loopRunning{false};
std::atomic<bool> stopRequested{false};

// While a watch or a trigger series runs, the first Ctrl-C ends it cleanly; otherwise Ctrl-C
// ends the program as usual.
extern "C" void onInterrupt(int) {
    if (!loopRunning.load() || stopRequested.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");
    if (std::signal(SIGINT, onInterrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);  // started with Ctrl-C ignored, e.g. in the background
    }
    const vantrel::ctl::CtlIo io{std::cin, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1,
                                 vantrel::ctl::interruptibleLoop(loopRunning, stopRequested)};
    return vantrel::ctl::runVantrelctl(std::vector<std::string>(argv + 1, argv + argc), io);
}
