/*
 * Diverts descriptor 2 into a temporary file and turns what lands there into a bounded list of
 * lines. start() sets up the file, a descriptor to read it, an inotify watch and a copy of the
 * real standard error. After that each collect() reads the new bytes and splits them, and stop()
 * undoes the redirection and collects the rest. Text still without its newline waits in partial_
 * between calls.
 */
#include "tools/button_test/stderr_capture.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/system_error.h"

namespace vantrel::button_test {
namespace {

constexpr std::size_t kMaxLines = 10000;

// An inotify descriptor that turns readable when the file at `path` is written to; -1 when the
// system refuses one (too many watches, say).
int watchForWrites(const std::string& path) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), IN_MODIFY) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads every waiting event, so that the descriptor turns readable again only on the next write.
void drainEvents(int fd) {
    // Aligned because the kernel fills it with inotify_event records; the descriptor is
    // non-blocking, so the loop ends once none is left.
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

StderrCapture::~StderrCapture() {
    stop();
}

bool StderrCapture::start(std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vantrel-button-test-XXXXXX";
    const int writeFd = ::mkstemp(path.data());
    if (writeFd < 0) {
        error =
            std::string("cannot create a file for the console log: ") + common::errnoText(errno);
        return false;
    }
    // Opened separately rather than duplicated from writeFd, so that it has its own offset and
    // reading does not move the place where descriptor 2 writes. It needs the name, so it comes
    // before the unlink.
    readFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    changeFd_ = watchForWrites(path);  // the watch follows the file, not its name
    ::unlink(path.c_str());
    savedFd_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    // A changeFd_ of -1 is not an error here: the capture works without the watch.
    if (readFd_ < 0 || savedFd_ < 0 || ::dup2(writeFd, 2) < 0) {
        error = std::string("cannot hold the console log aside: ") + common::errnoText(errno);
        ::close(writeFd);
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
        collect();
        if (!partial_.empty()) {
            addLine(std::move(partial_));
            partial_.clear();
        }
        ::close(readFd_);
        readFd_ = -1;
    }
    if (changeFd_ >= 0) {
        ::close(changeFd_);
        changeFd_ = -1;
    }
}

bool StderrCapture::collect() {
    if (readFd_ < 0) {
        return false;
    }
    if (changeFd_ >= 0) {
        drainEvents(changeFd_);  // first, so that a write after it wakes the loop again
    }
    // Counts the lines ever added, not those held: at the limit the size stays 10000 while
    // dropped_ grows, so the sum still shows that something came in.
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
        // With "ab\ncd\nef" pending, the loop adds "ab" and "cd", start ends at 6, and "ef" stays
        // for the next read.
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
    const std::size_t shown = std::min(count, lines_.size());
    return std::vector<std::string>(lines_.end() - static_cast<std::ptrdiff_t>(shown),
                                    lines_.end());
}

}  // namespace vantrel::button_test
