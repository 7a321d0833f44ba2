/*
 * Switches the terminal to the window's mode and back, and waits for input in between. open()
 * saves the settings before changing them, and open_ records that restore() has something to undo,
 * which the destructor relies on too. waitForInput() polls the terminal together with the caller's
 * descriptors but reads from the terminal alone; the others are just reported as readable.
 */
#include "tools/button_test/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "common/system_error.h"

namespace vantrel::button_test {
namespace {

// Alternate screen, hidden cursor, mouse button reports in the SGR encoding.
constexpr const char* kEnterWindow = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[2J";
// Undoes the modes in the reverse order and returns to the normal screen last.
constexpr const char* kLeaveWindow = "\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";

// A write may take only part of the data, so it goes on from where the last one stopped. An
// interrupted write is repeated; on any other error the rest is dropped without a report.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

constexpr short kInputEnded = POLLHUP | POLLERR;
constexpr std::size_t kReadSize = 256;

}  // namespace

bool InputWait::canRead(int fd) const {
    return fd >= 0 && std::find(readable.begin(), readable.end(), fd) != readable.end();
}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {}

TerminalSession::~TerminalSession() {
    restore();
}

bool TerminalSession::open(std::string& error) {
    if (!::isatty(inputFd_) || !::isatty(outputFd_)) {
        error = "standard input and output must be a terminal";
        return false;
    }
    if (::tcgetattr(inputFd_, &saved_) != 0) {
        error = std::string("cannot read the terminal's settings: ") + common::errnoText(errno);
        return false;
    }
    termios raw = saved_;
    // Without ICRNL, Enter arrives as a carriage return; without IXON, Ctrl-S and Ctrl-Q arrive as
    // bytes.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // Without ISIG, Ctrl-C is a byte of input as well and raises no signal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    // With both at 0 a read returns at once even when nothing is there, so the read after a
    // hang-up cannot block.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(inputFd_, TCSAFLUSH, &raw) != 0) {
        error = std::string("cannot set up the terminal: ") + common::errnoText(errno);
        return false;
    }
    // Set only once the settings have really changed; an earlier failure leaves nothing for
    // restore() to undo.
    open_ = true;
    write(kEnterWindow);
    return true;
}

void TerminalSession::restore() {
    if (!open_) {
        return;
    }
    // Cleared first, so a later call, such as the destructor's, does nothing.
    open_ = false;
    write(kLeaveWindow);
    ::tcsetattr(inputFd_, TCSAFLUSH, &saved_);
}

InputWait TerminalSession::waitForInput(std::chrono::milliseconds timeout,
                                        const std::vector<int>& others) const {
    std::vector<pollfd> fds{{inputFd_, POLLIN, 0}};
    for (int fd : others) {
        fds.push_back({fd, POLLIN, 0});  // a negative descriptor is left out by poll
    }
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(timeout.count(), 0)));
    InputWait result;
    result.timedOut = ready == 0;
    if (ready <= 0) {
        return result;  // time-out, or a signal that the signal pipe now holds
    }
    // Entry 0 is the terminal itself and is handled below.
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0) {
            result.readable.push_back(fds[i].fd);
        }
    }
    if ((fds[0].revents & (POLLIN | kInputEnded)) != 0) {
        char buffer[kReadSize];
        const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
        if (got > 0) {
            // Bytes that arrived before a hang-up are still delivered; `closed` is set once a read
            // brings nothing more.
            result.input.assign(buffer, static_cast<std::size_t>(got));
        } else if ((fds[0].revents & kInputEnded) != 0) {
            result.closed = true;
        }
    }
    return result;
}

ScreenSize TerminalSession::size() const {
    winsize window{};
    if (::ioctl(outputFd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        return {window.ws_col, window.ws_row};
    }
    // The 80 by 24 of ScreenSize, when the size is unknown or reported as zero.
    return {};
}

void TerminalSession::write(const std::string& bytes) const {
    writeAll(outputFd_, bytes.data(), bytes.size());
}

}  // namespace vantrel::button_test
