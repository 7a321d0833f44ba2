/*
 * Turns signals into bytes on a non-blocking pipe, so that a poll loop can treat them as ordinary
 * input. install() makes the pipe and then points the handlers at it; the handler writes the
 * signal's number, and take() reads the numbers back. The write end and the earlier handlers are
 * process-wide, since a handler is given no object, so install() fails while another SignalPipe is
 * installed.
 */
#include "tools/button_test/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "common/system_error.h"

namespace vantrel::button_test {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};

int g_signalWriteFd = -1;
struct sigaction g_previous[std::size(kSignals)];

extern "C" void onSignal(int signal) {
    // The handler may interrupt code that is about to read errno, which the write could change.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalWriteFd, &byte, 1);
    errno = savedErrno;
}

bool makePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    // Non-blocking at both ends: take() can read until the pipe is empty, and a full pipe loses a
    // byte instead of hanging the handler.
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

}  // namespace

SignalPipe::~SignalPipe() {
    if (installed_) {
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
        error = std::string("cannot watch for signals: ") + common::errnoText(errno);
        return false;
    }
    readFd_ = fds[0];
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
    for (ssize_t got; (got = ::read(readFd_, buffer, sizeof buffer)) > 0;) {
        signals.insert(signals.end(), buffer, buffer + got);
    }
    return signals;
}

}  // namespace vantrel::button_test
