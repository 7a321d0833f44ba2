// `vantrel-driver-sim --replay FILE`: its options, and serving a recording until the user stops
// the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/driver_sim/loopback_server.h"
#include "tools/driver_sim/replay_server.h"

namespace vantrel::sim {

// The exit code of a strict replay that did not go as recorded.
constexpr int kReplayNotAsRecorded = 3;

struct ReplayCommand {
    std::string path;  // empty: no replay
    bool strict = false;
    ReplayTiming timing = ReplayTiming::None;
};

// Adds --replay, --replay-strict and --replay-timing to `app`. --replay excludes each option of
// `excluded` (the driver state and fault options, which a recording replaces); the other two
// need --replay.
void addReplayOptions(CLI::App& app, ReplayCommand& command,
                      const std::vector<std::string>& excluded);

// Loads the recording and serves it on `port` (0: the first free port of 27015-27025) until the
// user stops the program, then reports on standard error what did not go as recorded. The exit
// code: 0; 1 when it cannot listen; 2 when the recording cannot be replayed; 3 when strict and a
// request was unmatched or a recorded exchange never played.
int serveReplay(const ReplayCommand& command, int port,
                std::function<void(const HttpLogEntry&)> requestLog);

}  // namespace vantrel::sim
