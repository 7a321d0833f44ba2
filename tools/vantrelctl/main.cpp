// vantrelctl: every route of the Vantrel driver from the command line.
#include <atomic>
#include <iostream>

#include "common/program_arguments.h"
#include "tools/vantrelctl/cli.h"
#include "tools/vantrelctl/console_session.h"

namespace {

// Both flags are shared by the console session and the loop control handed to the command; having
// static storage, they outlive both.
std::atomic<bool> loopRunning{false};
std::atomic<bool> stopRequested{false};

}  // namespace

int main(int argc, char** argv) {
    // Built before io, which asks it about the terminal, and destroyed after it, so the session
    // lasts for the whole command.
    const vantrel::ctl::ConsoleSession console(loopRunning, stopRequested);
    const vantrel::ctl::CtlIo io{std::cin,
                                 std::cout,
                                 std::cerr,
                                 console.outIsTerminal(),
                                 vantrel::ctl::interruptibleLoop(loopRunning, stopRequested),
                                 vantrel::ctl::VRAccess{}};
    return vantrel::ctl::runVantrelctl(vantrel::common::programArguments(argc, argv), io);
}
