// The standard error stream held aside while the terminal window is up.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace vantrel::button_test {

// Standard error (descriptor 2) redirected to an unlinked temporary file, so that the library's
// console lines never reach the screen and a writer never blocks, whatever the loop is doing.
// A file cannot wake a poll, so an inotify watch on it tells when it has been written to.
class StderrCapture {
public:
    StderrCapture() = default;
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool start(std::string& error);
    // Puts descriptor 2 back and collects what is left, an unfinished last line included.
    void stop();
    // Turns readable when standard error has been written to, for the loop's wait; -1 when the
    // system cannot tell (no inotify), and then collect() belongs on every timer tick.
    int changeFd() const { return changeFd_; }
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
    int changeFd_ = -1;
    std::string partial_;
    std::deque<std::string> lines_;
    std::size_t dropped_ = 0;
};

}  // namespace vantrel::button_test
