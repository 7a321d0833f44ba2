// `vantrel-driver-sim --replay FILE`: what its options ask for, and serving a recording until the
// user stops the program. The options themselves are main.cpp's, the one file of the program
// that compiles the command-line library.
#pragma once

#include <functional>
#include <string>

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

// Loads the recording and serves it on `port` (0: the first free port of 27015-27025) until the
// user stops the program, then reports on standard error what did not go as recorded. The exit
// code: 0; 1 when it cannot listen; 2 when the recording cannot be replayed; 3 when strict and a
// request was unmatched or a recorded exchange never played.
int serveReplay(const ReplayCommand& command, int port,
                std::function<void(const HttpLogEntry&)> requestLog);

}  // namespace vantrel::sim
