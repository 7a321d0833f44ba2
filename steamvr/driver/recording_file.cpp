#include "steamvr/driver/recording_file.h"

#include <utility>

#include "steamvr/driver/recording_format.h"

namespace vantrel::steamvr {
namespace {

// Releases the lock on every way out.
class LockHeld {
public:
    explicit LockHeld(ISharedFile& file) : file_(file) {}
    ~LockHeld() { file_.unlock(); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

private:
    ISharedFile& file_;
};

// Whether the `length` bytes at `offset` are `expected`.
bool holds(ISharedFile& file, std::uint64_t offset, const std::string& expected,
           std::string& error) {
    std::string text;
    return file.readAt(offset, expected.size(), text, error) && text == expected;
}

}  // namespace

RecordingFile::RecordingFile(std::unique_ptr<ISharedFile> file) : file_(std::move(file)) {}

bool RecordingFile::append(const std::string& entryText, std::string& error) {
    if (!file_->lock(error)) {
        return false;
    }
    const LockHeld held(*file_);
    return appendLocked(entryText, error);
}

bool RecordingFile::appendLocked(const std::string& entryText, std::string& error) {
    const std::string& head = recordingHead();
    const std::string& tail = recordingTail();
    if (asLeft()) {
        return write(leftSize_, leftSize_ - tail.size(), recordingSeparator() + entryText + tail,
                     error);
    }
    std::uint64_t size = 0;
    if (!file_->size(size, error)) {
        return false;
    }
    if (size == 0) {
        return write(0, 0, head + entryText + tail, error);
    }
    std::string readError;
    if (size < head.size() + tail.size() || !holds(*file_, 0, head, readError) ||
        !holds(*file_, size - tail.size(), tail, readError)) {
        error = readError.empty()
                    ? "not a recording, or one that does not end as one; left as it is"
                    : readError;
        return false;
    }
    // A recording with no entry yet takes the first one without a separator.
    const bool noEntry = size == head.size() + tail.size();
    return write(size, size - tail.size(), (noEntry ? "" : recordingSeparator()) + entryText + tail,
                 error);
}

bool RecordingFile::asLeft() {
    if (leftSize_ == 0) {
        return false;
    }
    // One read tells both: the tail where it was left, and nothing after it.
    const std::string& tail = recordingTail();
    std::string text;
    std::string error;
    return file_->readAt(leftSize_ - tail.size(), tail.size() + 1, text, error) && text == tail;
}

// Writes `text` at `at` of a file of `size` bytes (over its tail, or into an empty file); a
// write that fails midway is undone: the file cut back to its size and its tail put back.
bool RecordingFile::write(std::uint64_t size, std::uint64_t at, const std::string& text,
                          std::string& error) {
    leftSize_ = 0;
    if (file_->writeAt(at, text, error)) {
        leftSize_ = at + text.size();
        return true;
    }
    std::string undoError;
    if (!file_->resize(size, undoError) ||
        (size > 0 && !file_->writeAt(at, recordingTail(), undoError))) {
        error += "; and the recording could not be restored: " + undoError;
    }
    return false;
}

}  // namespace vantrel::steamvr
