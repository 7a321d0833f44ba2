// The terminal in the window's mode: raw input with mouse reporting on an alternate screen.
#pragma once

#include <termios.h>

#include <string>

#include "tools/button_test/terminal_screen.h"

namespace vantrel::button_test {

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

    ScreenSize size() const;
    void write(const std::string& bytes) const;
    int inputFd() const { return inputFd_; }

private:
    int inputFd_;
    int outputFd_;
    bool open_ = false;
    termios saved_{};
};

}  // namespace vantrel::button_test
