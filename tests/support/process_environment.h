// The parts of the test program's own process that differ between systems: its local time zone
// and its id. One file per system (process_environment_{posix,win32}.cpp), chosen by CMake.
#pragma once

#include <string>

namespace vantrel::test {

// Sets the local time zone (the TZ variable, as the C library reads it) for the object's life,
// then puts back what was there.
class ScopedTimeZone {
public:
    ScopedTimeZone();
    explicit ScopedTimeZone(const char* zone) : ScopedTimeZone() { set(zone); }
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void set(const char* zone);

private:
    bool had_ = false;
    std::string old_;
};

// This process's id, e.g. to keep temporary file names of simultaneous runs apart.
long processId();

}  // namespace vantrel::test
