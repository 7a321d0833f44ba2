// Runs a program as a child process with its standard streams on pipes, so that tests can run
// the real programs: feed its input, read its output as it comes, signal it, and collect its
// exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it ended by a signal or could not be started
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts `program` with `args` (without the program name); `input` is written to its
    // standard input, which is then closed.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = std::string());
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads output until standard output holds `lines` line ends or `timeout` passes; true when
    // the lines arrived.
    bool waitForLines(int lines, std::chrono::milliseconds timeout);
    void signal(int signalNumber);
    // Reads everything until the child closes its streams, then reaps it. A child still running
    // after `timeout` is killed (exit code -1).
    ProcessResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads what is available within `timeout` (a test whose child talks a lot calls it now and
    // then, so that the child never blocks on a full pipe); false once both streams are closed.
    bool pump(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// Starts, runs to the end and collects.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = std::string());

}  // namespace vantrel::test
