#include <process.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include "tests/support/process_environment.h"

namespace vantrel::test {

ScopedTimeZone::ScopedTimeZone() {
    // _putenv_s sets the process's variable too, so that is where the last value is read.
    const DWORD size = ::GetEnvironmentVariableA("TZ", nullptr, 0);
    had_ = size > 0;
    if (had_) {
        old_.resize(size);
        old_.resize(::GetEnvironmentVariableA("TZ", old_.data(), size));
    }
}

ScopedTimeZone::~ScopedTimeZone() {
    // An empty value removes the variable.
    ::_putenv_s("TZ", had_ ? old_.c_str() : "");
    ::_tzset();
}

void ScopedTimeZone::set(const char* zone) {
    ::_putenv_s("TZ", zone);
    ::_tzset();
}

long processId() {
    return static_cast<long>(::_getpid());
}

}  // namespace vantrel::test
