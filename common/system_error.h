// The texts of system error codes, one helper for every program on every system.
#pragma once

#include <string>

namespace vantrel::common {

// The C library's text for an errno value, e.g. "No such file or directory". The codes and
// texts are the same on every system (the Windows C runtime has them too).
std::string errnoText(int code);

// The operating system's text for the error code of one of its calls: an errno value on POSIX,
// a GetLastError() or WSAGetLastError() value on Windows. One line without a closing full stop,
// in UTF-8; a code the system has no text for still names its number.
std::string systemErrorText(int code);

}  // namespace vantrel::common
