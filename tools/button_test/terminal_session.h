// The terminal in the window's mode: raw input with mouse reporting on an alternate screen.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/button_test/terminal_screen.h"

namespace vantrel::button_test {

// What ended a wait for input.
struct InputWait {
    std::string input;          // what the keyboard and mouse sent; empty when nothing came
    bool closed = false;        // the terminal went away
    bool timedOut = false;      // nothing happened in time
    std::vector<int> readable;  // the other descriptors watched that can be read now

    bool canRead(int fd) const;
};

// The terminal on `inputFd` / `outputFd` in the window's mode until restore() or destruction.
class TerminalSession {
public:
    TerminalSession(int inputFd, int outputFd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // False with a reason when either descriptor is not a terminal or cannot be set up.
    bool open(std::string& error);
    // Puts the terminal back as it was; harmless when not open.
    void restore();

    // Waits up to `timeout` for the terminal's input or for one of `others` to turn readable (an
    // interrupting signal ends it early too), and reads what the terminal sent.
    InputWait waitForInput(std::chrono::milliseconds timeout, const std::vector<int>& others) const;
    // Asks the terminal its size: worth doing only at start and when SIGWINCH says it changed.
    ScreenSize size() const;
    void write(const std::string& bytes) const;

private:
    int inputFd_;
    int outputFd_;
    bool open_ = false;
    termios saved_{};
};

}  // namespace vantrel::button_test
