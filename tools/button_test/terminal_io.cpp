/*
 * Prepares the process for a full-screen terminal window and undoes it afterwards. TerminalSession
 * switches the terminal to raw input and the alternate screen, StderrCapture sends descriptor 2 to
 * a file that it reads back as lines, and SignalPipe turns signals into bytes on a pipe. Each
 * starts with one call that reports failure through a string, and its destructor undoes the
 * change. The signal pipe's write end and the previous handlers are shared by the whole process,
 * so only one SignalPipe can be installed at a time.
 */
#include "tools/button_test/terminal_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vantrel::button_test {
namespace {

// Alternate screen, hidden cursor, mouse button reports in the SGR encoding.
constexpr const char* kEnterWindow = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[2J";
// Switches the modes of kEnterWindow off in reverse order, with the text attributes reset before
// the normal screen returns.
constexpr const char* kLeaveWindow = "\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::size_t kMaxLines = 10000;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void writeAll(int fd, const char* data, std::size_t size) {
    // write() may take only part of the data, so the loop goes on from where it stopped; an error
    // other than EINTR drops the rest without a report.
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

int g_signalWriteFd = -1;
// Parallel to kSignals: g_previous[i] is the action that kSignals[i] had before install().
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void onSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalWriteFd, &byte, 1);
    errno = savedErrno;
}

bool makePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

}  // namespace

// ---- TerminalSession ----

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
        error = systemError("cannot read the terminal's settings");
        return false;
    }
    termios raw = saved_;
    // With ICRNL off Enter arrives as '\r', and with IXON off Ctrl-S and Ctrl-Q come through as
    // bytes instead of pausing output.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // Keys arrive at once and without echo, and with ISIG off Ctrl-C is the byte 0x03 rather than
    // a SIGINT.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    // Together with VTIME 0 this makes read() return at once, with 0 bytes when nothing was typed.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(inputFd_, TCSAFLUSH, &raw) != 0) {
        error = systemError("cannot set up the terminal");
        return false;
    }
    open_ = true;
    write(kEnterWindow);
    return true;
}

void TerminalSession::restore() {
    if (!open_) {
        return;
    }
    // Makes a later restore(), the destructor's included, do nothing.
    open_ = false;
    write(kLeaveWindow);
    ::tcsetattr(inputFd_, TCSAFLUSH, &saved_);
}

ScreenSize TerminalSession::size() const {
    winsize window{};
    // A width or height of zero counts as unknown, like a failed call, and gives the default
    // ScreenSize.
    if (::ioctl(outputFd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        return {window.ws_col, window.ws_row};
    }
    return {};
}

void TerminalSession::write(const std::string& bytes) const {
    writeAll(outputFd_, bytes.data(), bytes.size());
}

// ---- StderrCapture ----

StderrCapture::~StderrCapture() {
    stop();
}

bool StderrCapture::start(std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vantrel-button-test-XXXXXX";
    const int writeFd = ::mkstemp(path.data());
    if (writeFd < 0) {
        error = systemError("cannot create a file for the console log");
        return false;
    }
    readFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(path.c_str());
    // The copy takes the lowest free number from 3 up, so it cannot land on a standard descriptor,
    // and the dup2() below leaves it alone.
    savedFd_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (readFd_ < 0 || savedFd_ < 0 || ::dup2(writeFd, 2) < 0) {
        error = systemError("cannot hold the console log aside");
        ::close(writeFd);
        // Closes whatever was opened. The message is built before this, since these calls may
        // change errno.
        stop();
        return false;
    }
    ::close(writeFd);
    return true;
}

void StderrCapture::stop() {
    if (savedFd_ >= 0) {
        ::dup2(savedFd_, 2);
        ::close(savedFd_);
        savedFd_ = -1;
    }
    if (readFd_ >= 0) {
        // Descriptor 2 is already back in place, so nothing written through it from now on can
        // miss this last read.
        collect();
        if (!partial_.empty()) {
            addLine(std::move(partial_));
            partial_.clear();
        }
        ::close(readFd_);
        readFd_ = -1;
    }
}

bool StderrCapture::collect() {
    if (readFd_ < 0) {
        return false;
    }
    const std::size_t before = lines_.size() + dropped_;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        partial_.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
             start = end + 1) {
            addLine(partial_.substr(start, end - start));
        }
        partial_.erase(0, start);
    }
    return lines_.size() + dropped_ != before;
}

void StderrCapture::addLine(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    lines_.push_back(std::move(line));
    if (lines_.size() > kMaxLines) {
        lines_.pop_front();
        ++dropped_;
    }
}

std::vector<std::string> StderrCapture::newest(std::size_t count) const {
    // Asking for 5 of 3 lines gives 3; without the limit the range would begin before the front of
    // the deque.
    const std::size_t shown = std::min(count, lines_.size());
    return std::vector<std::string>(lines_.end() - static_cast<std::ptrdiff_t>(shown),
                                    lines_.end());
}

// ---- SignalPipe ----

SignalPipe::~SignalPipe() {
    if (installed_) {
        // The old handlers return before the pipe is closed, so that onSignal is not left writing
        // to a closed descriptor.
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        }
        ::close(g_signalWriteFd);
        g_signalWriteFd = -1;
    }
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
}

bool SignalPipe::install(std::string& error) {
    int fds[2];
    if (g_signalWriteFd >= 0 || !makePipe(fds)) {
        error = systemError("cannot watch for signals");
        return false;
    }
    readFd_ = fds[0];
    // Set before the handlers are installed, since a signal can arrive right after the first
    // sigaction().
    g_signalWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    installed_ = true;
    return true;
}

std::vector<int> SignalPipe::take() {
    std::vector<int> signals;
    unsigned char buffer[64];
    // Each byte is one signal number, so a SIGINT comes back as 2. The loop ends when the empty
    // non-blocking pipe makes read() return -1.
    for (ssize_t got; (got = ::read(readFd_, buffer, sizeof buffer)) > 0;) {
        signals.insert(signals.end(), buffer, buffer + got);
    }
    return signals;
}

}  // namespace vantrel::button_test
