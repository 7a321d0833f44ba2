// One recording file that entries are added to, by this process and others at once, so that
// it is a whole HAR document before and after every entry.
//
// An entry goes in with one positioned write under the file's exclusive lock (shared_file.h):
// into an empty file, the document's head, the entry and the closing tail; into a recording,
// the separator, the entry and the tail, written over the old tail, after checking that the
// file begins with the head and ends with the tail. Any other file (not a recording of ours,
// or one cut short) is refused and left as it is. A write that fails midway is undone (the
// file cut back and its tail put back) where the system lets it.
//
// A process killed before or after the write leaves a whole document. What remains is the
// write itself: Linux copies a write into the page cache page by page and stops between two
// pages when a fatal signal (kill -9) arrives, so a write that crosses a page boundary can end
// cut at that boundary, a few microseconds' window per entry. No in-place scheme closes it:
// the closing text must move past the boundary in the same step that adds the entry before
// it. Writing a whole new copy and renaming it over the old one would close it, at the cost
// of copying the whole file for every exchange, which a long recording (tens of thousands of
// entries) cannot afford.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "steamvr/driver/shared_file.h"

namespace vantrel::steamvr {

class RecordingFile {
public:
    explicit RecordingFile(std::unique_ptr<ISharedFile> file);

    // Adds one entry (recordingEntryText). False, with the reason in `error`, when the file is
    // not a recording that ends as one (nothing is written) or cannot be written.
    bool append(const std::string& entryText, std::string& error);

private:
    // Under the lock: where the entry goes, and the write.
    bool appendLocked(const std::string& entryText, std::string& error);
    // Whether the file is as this object's last write left it: that size, ending in the tail.
    bool asLeft();
    bool write(std::uint64_t size, std::uint64_t at, const std::string& text, std::string& error);

    std::unique_ptr<ISharedFile> file_;
    std::uint64_t leftSize_ = 0;  // the size after this object's last write; 0 before the first
};

}  // namespace vantrel::steamvr
