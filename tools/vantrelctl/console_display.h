// Text output for people: records as "name: value" lines, bars for the level and the training
// progress, and a status line that a terminal rewrites in place.
#pragma once

#include <ostream>
#include <string>

#include "steamvr/driver/driver_api.h"
#include "tools/vantrelctl/record_json.h"

namespace vantrel::ctl {

// One "name: value" line per field; nested records as "outer.inner", null as "(none)".
void writeFields(std::ostream& out, const Json& record, const std::string& prefix = "");

// "[#####-----]" with `fraction` (clamped to 0..1) of `width` cells filled.
std::string bar(double fraction, int width);

// "[####------] -40.0 dBFS  rms 0.010", the bar spanning -60 to 0 dBFS.
std::string levelLine(const steamvr::AudioLevel& level);

// "[####------] 40/100 samples (40%)  state: collecting".
std::string progressLine(const steamvr::TrainingProgress& progress);

// Repeated updates of one line: on a terminal each update overwrites the previous one; on a
// pipe or file each update is a line of its own.
class LiveLine {
public:
    LiveLine(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    ~LiveLine() { finish(); }
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;

    void show(const std::string& text);
    // Ends a line left open on a terminal; later calls do nothing.
    void finish();

private:
    std::ostream& out_;
    bool terminal_;
    std::size_t shownWidth_ = 0;
    bool open_ = false;
};

}  // namespace vantrel::ctl
