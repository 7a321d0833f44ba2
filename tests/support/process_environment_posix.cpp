/*
 * Changes TZ and calls tzset after each change, because the C library's local time settings are
 * only sure to follow the variable once it is reread.
 */
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/process_environment.h"

namespace vantrel::test {

ScopedTimeZone::ScopedTimeZone() {
    const char* tz = std::getenv("TZ");
    // Remembers unset apart from empty, so that the destructor removes the variable only when
    // there was none.
    had_ = tz != nullptr;
    if (had_) {
        old_ = tz;
    }
}

ScopedTimeZone::~ScopedTimeZone() {
    if (had_) {
        ::setenv("TZ", old_.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

void ScopedTimeZone::set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

long processId() {
    return static_cast<long>(::getpid());
}

}  // namespace vantrel::test
