// `vantrelctl diff RECORDING`: sends a recording's requests, in order, to the driver that the
// scan finds, and reports where its replies differ from the recorded ones: a changed status, a
// key added or removed, a changed type or value (json_drift.h), leaving out what varies from run
// to run (drift_routes.h) and the pointers given with --ignore. Each difference is printed as
// soon as its exchange is done, the summary last.
//
// What is resent: every exchange that got a reply and went to the driver, whichever port the
// driver had then; a port scan's probes of other ports and exchanges without a recorded reply
// are skipped. Between two requests the diff waits as long as the recording did (unless told
// not to), so that what moves with time, like a training run, is at least as far as recorded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrelctl/commands.h"

namespace vantrel::ctl {

struct DiffOptions {
    std::string host;
    std::string recording;             // the recording's path
    std::vector<std::string> ignored;  // JSON Pointers left out of every reply
    bool keepPace = true;              // false: send each request as soon as the last reply came
};

// A recorded startedDateTime: "2026-12-18T01:02:03.456Z", with any number of fraction digits
// (or none; microseconds are kept) and "Z" or an offset such as "+01:00". Nothing for any other
// text.
std::optional<std::chrono::system_clock::time_point> recordedInstant(const std::string& text);

// Exit 0 when nothing drifted; 1 when something did, an exchange failed, no driver was found or
// the user stopped the run; 2 when the recording cannot be read (nothing is sent).
int runDiff(const CommandContext& ctx, const DiffOptions& options);

}  // namespace vantrel::ctl
