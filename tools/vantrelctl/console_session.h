// The console around vantrelctl, the one place that knows the operating system's side of it:
// UTF-8 text on the console, whether standard output is a terminal, and Ctrl-C ending a running
// watch or trigger series instead of the program. (The arguments as UTF-8:
// common/program_arguments.h.)
#pragma once

#include <atomic>

namespace vantrel::ctl {

// One per program, made first in main and kept until it returns.
class ConsoleSession {
public:
    // From now on the first Ctrl-C while `loopRunning` is set only sets `stopRequested`; any
    // other Ctrl-C ends the program as usual. Both flags must outlive the session.
    ConsoleSession(std::atomic<bool>& loopRunning, std::atomic<bool>& stopRequested);
    // Gives the console back as it was found.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // True when standard output is a terminal (a console window on Windows).
    bool outIsTerminal() const;
};

}  // namespace vantrel::ctl
