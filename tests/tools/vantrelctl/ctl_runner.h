// Runs vantrelctl command lines in-process against given input, capturing the output, with a
// scripted pause so that watch loops and trigger series run without real waiting (a pause moves
// the test's clock instead, where one is given).
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/manual_clock.h"
#include "tools/vantrelctl/cli.h"

namespace vantrel::test {

struct CtlRun {
    int code = -1;
    std::string out;
    std::string err;
    int pauses = 0;  // how often the command paused

    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

struct CtlRunOptions {
    std::string input;
    bool terminal = false;
    int pausesAllowed = 0;  // the pause after this many pauses reports a stop (Ctrl-C)
    std::function<void(int pause)> onPause;  // runs at each pause, before its answer
    ManualSteadyClock* clock = nullptr;      // moved on by each pause's duration
    ctl::VRAccess vr;                        // SteamVR for --observe; empty: the build's
};

inline CtlRun runCtl(const std::vector<std::string>& args, const CtlRunOptions& options = {}) {
    std::istringstream in(options.input);
    std::ostringstream out;
    std::ostringstream err;
    CtlRun run;
    ctl::LoopControl loop;
    loop.begin = [] {};
    loop.pause = [&](std::chrono::milliseconds duration) {
        ++run.pauses;
        if (options.clock != nullptr) {
            options.clock->advance(duration);
        }
        if (options.onPause) {
            options.onPause(run.pauses);
        }
        return run.pauses <= options.pausesAllowed;
    };
    const ctl::CtlIo io{in, out, err, options.terminal, loop, options.vr};
    run.code = ctl::runVantrelctl(args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace vantrel::test
