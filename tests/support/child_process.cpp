/*
 * Forks a program with its standard streams on pipes and gathers its output in memory. The
 * constructor writes the input before any output is read; after that pump() does one round of
 * polling and reading, and waitForLines() and finish() repeat it, adding to the same two strings.
 * finish() also reaps the child and clears pid_, which turns later signals and the destructor's
 * kill into no-ops.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second close harmless and marks the stream as ended for pump().
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not end the test
    int in[2], out[2], err[2];
    // The copies made by dup2 do not inherit O_CLOEXEC, so the program keeps just its standard
    // streams. If it also held the write end of its own input, it would never see end of file
    // there.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    // Built before the fork, so the child has nothing to allocate; the pointers borrow from
    // program and args.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // A failed exec happens after a successful fork, so started() is still true and the exit code
    // is 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ > 0) {
        // Small inputs fit in the pipe, so this never waits for the child.
        const char* data = input.data();
        std::size_t left = input.size();
        while (left > 0) {
            const ssize_t n = ::write(in[1], data, left);
            // With SIGPIPE ignored, a child that has closed its input makes the write fail here,
            // and the rest of the input is dropped.
            if (n <= 0 && errno != EINTR) {
                break;
            }
            if (n > 0) {
                data += n;
                left -= static_cast<std::size_t>(n);
            }
        }
    }
    ::close(in[1]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(outFd_);
    closeFd(errFd_);
}

bool ChildProcess::pump(std::chrono::milliseconds timeout) {
    // poll() skips negative descriptors, so a stream already closed can keep its slot.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
        return false;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    // A time-out or an interrupted poll says nothing about the streams; true lets the caller go on
    // until its own deadline.
    if (ready <= 0) {
        return true;
    }
    int* fdOf[2] = {&outFd_, &errFd_};
    std::string* textOf[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up is read too: buffered output comes first, and only a read of 0 closes the
        // stream.
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(*fdOf[i], buffer, sizeof(buffer));
            if (n > 0) {
                textOf[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                closeFd(*fdOf[i]);
            }
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::waitForLines(int lines, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    // Counts from the child's start, not from the last call: after waiting for 2 lines, wait for 3
    // to get the next one.
    while (std::count(out_.begin(), out_.end(), '\n') < lines) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !pump(std::min(left, std::chrono::milliseconds(50)))) {
            return std::count(out_.begin(), out_.end(), '\n') >= lines;
        }
    }
    return true;
}

void ChildProcess::signal(int signalNumber) {
    if (pid_ > 0) {
        ::kill(pid_, signalNumber);
    }
}

ProcessResult ChildProcess::finish(std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end && pump(std::chrono::milliseconds(50))) {
    }
    ProcessResult result;
    if (pid_ > 0) {
        // A stream still open here means that the time ran out.
        if (outFd_ >= 0 || errFd_ >= 0) {
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        // The system may reuse a reaped pid, so it must not be signalled again.
        pid_ = -1;
    }
    closeFd(outFd_);
    closeFd(errFd_);
    result.out = out_;
    result.err = err_;
    return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    ChildProcess child(program, args, input);
    return child.finish();
}

}  // namespace vantrel::test
