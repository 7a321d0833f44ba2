/*
 * Implements the shared file on Windows over one handle, which openSharedFile opens and the object
 * closes. The handle is opened without FILE_FLAG_OVERLAPPED, so each call finishes before it
 * returns; the OVERLAPPED structures only carry an offset and can live on the stack. The lock
 * covers a single distant byte and binds only those who ask for it, so callers hold it around
 * their own check and write.
 */
#include <windows.h>

#include <algorithm>

#include "common/system_error.h"
#include "common/utf8.h"
#include "steamvr/driver/shared_file.h"

namespace vantrel::steamvr {
namespace {

// The byte every writer locks: far past any data, so that a reader is never blocked (a locked
// range of a Windows file cannot be read through another handle) and no write touches it.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
// The largest piece one ReadFile or WriteFile takes.
constexpr std::size_t kMaxPiece = 1u << 30;

std::string lastErrorText() {
    return common::systemErrorText(static_cast<int>(::GetLastError()));
}

// Splits the offset into the two 32-bit halves Windows expects: kLockOffset, 2^62, becomes Offset
// 0 and OffsetHigh 0x40000000.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

class Win32SharedFile : public ISharedFile {
public:
    explicit Win32SharedFile(HANDLE file) : file_(file) {}
    ~Win32SharedFile() override { ::CloseHandle(file_); }
    Win32SharedFile(const Win32SharedFile&) = delete;
    Win32SharedFile& operator=(const Win32SharedFile&) = delete;

    bool lock(std::string& error) override {
        OVERLAPPED position = at(kLockOffset);
        // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the current holder. The 1 and 0 are
        // the low and high halves of the length, one byte.
        if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &position)) {
            error = "cannot lock: " + lastErrorText();
            return false;
        }
        return true;
    }

    void unlock() override {
        // Must name the same range as lock(), since Windows releases only a range that matches a
        // locked one exactly.
        OVERLAPPED position = at(kLockOffset);
        ::UnlockFileEx(file_, 0, 1, 0, &position);
    }

    bool size(std::uint64_t& bytes, std::string& error) override {
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(file_, &length)) {
            error = "cannot tell the size: " + lastErrorText();
            return false;
        }
        bytes = static_cast<std::uint64_t>(length.QuadPart);
        return true;
    }

    bool readAt(std::uint64_t offset, std::size_t length, std::string& text,
                std::string& error) override {
        // One call: a file reads short only at its end; the reads here are a few bytes.
        text.resize(std::min(length, kMaxPiece));
        OVERLAPPED position = at(offset);
        DWORD n = 0;
        // A read that starts at or past the end fails with ERROR_HANDLE_EOF; it counts as success
        // with n at 0, so the caller gets empty text, as on POSIX.
        if (!::ReadFile(file_, text.data(), static_cast<DWORD>(text.size()), &n, &position) &&
            ::GetLastError() != ERROR_HANDLE_EOF) {
            error = "cannot read: " + lastErrorText();
            return false;
        }
        text.resize(n);
        return true;
    }

    bool writeAt(std::uint64_t offset, const std::string& text, std::string& error) override {
        std::size_t done = 0;
        while (done < text.size()) {
            OVERLAPPED position = at(offset + done);
            DWORD n = 0;
            // Keeps the count within a DWORD: 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB, each
            // at its own offset.
            const DWORD piece = static_cast<DWORD>(std::min(text.size() - done, kMaxPiece));
            if (!::WriteFile(file_, text.data() + done, piece, &n, &position) || n == 0) {
                error = "cannot write: " + lastErrorText();
                return false;
            }
            done += n;
        }
        return true;
    }

    bool resize(std::uint64_t bytes, std::string& error) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
        // Sets the length directly, with no need to move the handle's file position first as
        // SetEndOfFile would require.
        if (!::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end)) {
            error = "cannot cut: " + lastErrorText();
            return false;
        }
        return true;
    }

private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<ISharedFile> openSharedFile(const std::string& path, std::string& error) {
    const HANDLE file =
        ::CreateFileW(common::utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastErrorText();
        return nullptr;
    }
    // CreateFileW also opens pipes and consoles by name, which have no offsets or length to work
    // with.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        error = "not a regular file";
        return nullptr;
    }
    return std::make_unique<Win32SharedFile>(file);
}

}  // namespace vantrel::steamvr
