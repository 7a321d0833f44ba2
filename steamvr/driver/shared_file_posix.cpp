/*
 * Implements the shared file on POSIX over one descriptor. openSharedFile accepts only a regular
 * file and hands its descriptor to the object, which closes it when destroyed. Each read and write
 * carries its own offset, and failures come back as false with a text made from errno. Locking is
 * left to the caller: no read, write or resize takes the lock itself.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.h"
#include "steamvr/driver/shared_file.h"

namespace vantrel::steamvr {
namespace {

// Call it straight after the failed call, before another one can overwrite errno.
std::string lastErrorText() {
    return common::systemErrorText(errno);
}

class PosixSharedFile : public ISharedFile {
public:
    explicit PosixSharedFile(int fd) : fd_(fd) {}
    ~PosixSharedFile() override { ::close(fd_); }
    PosixSharedFile(const PosixSharedFile&) = delete;
    PosixSharedFile& operator=(const PosixSharedFile&) = delete;

    bool lock(std::string& error) override {
        // A signal can interrupt the wait with EINTR, which is no failure, so the wait starts
        // again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = "cannot lock: " + lastErrorText();
                return false;
            }
        }
        return true;
    }

    void unlock() override { ::flock(fd_, LOCK_UN); }

    bool size(std::uint64_t& bytes, std::string& error) override {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            error = "cannot tell the size: " + lastErrorText();
            return false;
        }
        bytes = static_cast<std::uint64_t>(status.st_size);
        return true;
    }

    bool readAt(std::uint64_t offset, std::size_t length, std::string& text,
                std::string& error) override {
        text.resize(length);
        ssize_t n = 0;
        do {
            // One call: a regular file reads short only at its end.
            n = ::pread(fd_, text.data(), length, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error = "cannot read: " + lastErrorText();
            return false;
        }
        // Drops the unused end of the buffer: asking for 100 bytes at offset 40 of a 50-byte file
        // leaves 10, and at or past the end leaves empty text with true.
        text.resize(static_cast<std::size_t>(n));
        return true;
    }

    bool writeAt(std::uint64_t offset, const std::string& text, std::string& error) override {
        std::size_t done = 0;
        while (done < text.size()) {
            // A write may take only part: if 30 of 100 bytes at offset 200 go through, the next
            // call sends 70 at 230.
            const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = "cannot write: " + (n < 0 ? lastErrorText() : std::string("no room"));
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool resize(std::uint64_t bytes, std::string& error) override {
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
            error = "cannot cut: " + lastErrorText();
            return false;
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ISharedFile> openSharedFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = lastErrorText();
        return nullptr;
    }
    struct stat status {};
    // Turns away what open accepts but offsets and sizes do not suit, such as a FIFO or a device.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixSharedFile>(fd);
}

}  // namespace vantrel::steamvr
