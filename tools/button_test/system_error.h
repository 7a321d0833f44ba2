// The text of a failed system call, for the terminal window's error messages.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel::button_test {

// "`what`: " followed by the description of the current errno.
inline std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace vantrel::button_test
