// What the terminal window needs of the operating system: the terminal in raw mode with mouse
// reporting on an alternate screen, the standard error stream held aside while the window is
// up, and signals turned into something the loop can wait for.
#pragma once

#include <termios.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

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

// Standard error (descriptor 2) redirected to an unlinked temporary file, so that the library's
// console lines never reach the screen and a writer never blocks, whatever the loop is doing.
class StderrCapture {
public:
    StderrCapture() = default;
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool start(std::string& error);
    // Puts descriptor 2 back and collects what is left, an unfinished last line included.
    void stop();
    // Collects the lines written since the last call; true when there were any.
    bool collect();
    // Every line collected, oldest first; the oldest are dropped beyond a generous limit.
    const std::deque<std::string>& lines() const { return lines_; }
    std::vector<std::string> newest(std::size_t count) const;
    std::size_t dropped() const { return dropped_; }

private:
    void addLine(std::string line);

    int savedFd_ = -1;
    int readFd_ = -1;
    std::string partial_;
    std::deque<std::string> lines_;
    std::size_t dropped_ = 0;
};

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGWINCH written to a pipe the loop can poll; the previous
// handlers come back on destruction.
class SignalPipe {
public:
    SignalPipe() = default;
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool install(std::string& error);
    int readFd() const { return readFd_; }
    // The signals that arrived since the last call, in order.
    std::vector<int> take();

private:
    int readFd_ = -1;
    bool installed_ = false;
};

}  // namespace vantrel::button_test
