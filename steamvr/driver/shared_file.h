// A file that several processes write at once, each under an exclusive lock of the whole file
// for the span of one check and write: flock on POSIX (held by the open file, so that one
// process reading the file elsewhere does not drop it, as an fcntl lock would be), LockFileEx
// on Windows, on one byte far past any data, so that the lock keeps writers apart and never
// blocks a reader; the file is opened there with share modes that let other processes read,
// write and delete it. Positioned reads and writes, no file position shared between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::steamvr {

class ISharedFile {
public:
    virtual ~ISharedFile() = default;
    // Waits for the lock; false, with the reason in `error`, when it cannot be taken.
    virtual bool lock(std::string& error) = 0;
    virtual void unlock() = 0;
    virtual bool size(std::uint64_t& bytes, std::string& error) = 0;
    // Reads up to `length` bytes from `offset` into `text` (fewer at the end of the file), in
    // one call to the system.
    virtual bool readAt(std::uint64_t offset, std::size_t length, std::string& text,
                        std::string& error) = 0;
    // Writes all of `text` at `offset`: one call to the system where it takes it whole.
    virtual bool writeAt(std::uint64_t offset, const std::string& text, std::string& error) = 0;
    // Cuts the file to `bytes`.
    virtual bool resize(std::uint64_t bytes, std::string& error) = 0;
};

// Opens `path` (UTF-8) for reading and writing, creating it empty when it does not exist.
// Nothing, with the reason in `error`, when it cannot be opened.
std::unique_ptr<ISharedFile> openSharedFile(const std::string& path, std::string& error);

}  // namespace vantrel::steamvr
