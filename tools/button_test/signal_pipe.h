// Signals turned into something the terminal window's loop can wait for.
#pragma once

#include <string>
#include <vector>

namespace vantrel::button_test {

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
