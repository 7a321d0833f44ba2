#include "tools/driver_sim/replay_program.h"

#include <iostream>
#include <optional>
#include <utility>

#include "common/logger.h"
#include "tools/driver_sim/stop_request.h"

namespace vantrel::sim {
namespace {

constexpr int kCannotStart = 1;
constexpr int kUsageError = 2;

// Says on standard error what did not go as recorded; false when something did not.
bool reportLeftovers(const ReplayServer& replay) {
    const ReplayLeftovers leftovers = replay.leftovers();
    if (leftovers.unmatchedCount > 0) {
        std::cerr << "vantrel-driver-sim: replay: " << leftovers.unmatchedCount
                  << " request(s) had no recorded answer:\n";
        for (const std::string& request : leftovers.unmatched) {
            std::cerr << "  " << request << "\n";
        }
        if (leftovers.unmatched.size() < leftovers.unmatchedCount) {
            std::cerr << "  ... and " << leftovers.unmatchedCount - leftovers.unmatched.size()
                      << " more\n";
        }
    }
    if (!leftovers.unplayed.empty()) {
        std::cerr << "vantrel-driver-sim: replay: " << leftovers.unplayed.size()
                  << " recorded exchange(s) never played:\n";
        for (const std::size_t entry : leftovers.unplayed) {
            const auto& exchange = replay.exchange(entry);
            std::cerr << "  entry " << entry << ": "
                      << replayRequestText(exchange.method, exchange.path, exchange.requestBody)
                      << " -> " << exchange.status << "\n";
        }
    }
    return leftovers.clean();
}

}  // namespace

void addReplayOptions(CLI::App& app, ReplayCommand& command,
                      const std::vector<std::string>& excluded) {
    CLI::Option* replay =
        app.add_option("--replay", command.path,
                       "Answer from this recording (HAR, as VANTREL_RECORD or vantrelctl "
                       "--record write it) instead of a driver state: by method, path and JSON "
                       "body, in recorded order (see docs/substitute-driver.md)")
            ->type_name("FILE")
            ->check([](const std::string& path) {
                return path.empty() ? std::string("a recording file is needed") : std::string();
            });
    for (const std::string& name : excluded) {
        replay->excludes(app.get_option(name));
    }
    app.add_flag("--replay-strict", command.strict,
                 "On stop, exit with 3 if a request had no recorded answer or a recorded "
                 "exchange was never played")
        ->needs(replay);
    app.add_option_function<std::string>(
           "--replay-timing",
           [&command](const std::string& name) {
               command.timing = name == "recorded" ? ReplayTiming::Recorded : ReplayTiming::None;
           },
           "none: answer at once (default); recorded: wait each answer's recorded wait time "
           "first (at most 60 s)")
        ->check(CLI::IsMember({"none", "recorded"}))
        ->type_name("MODE")
        ->needs(replay);
}

int serveReplay(const ReplayCommand& command, int port,
                std::function<void(const HttpLogEntry&)> requestLog) {
    std::string error;
    std::optional<ReplayScript> script = loadReplayScript(command.path, error);
    if (!script) {
        std::cerr << "vantrel-driver-sim: --replay " << error << "\n";
        return kUsageError;
    }
    watchForStopRequests();  // before the server's threads start
    ReplaySetup setup;
    setup.port = port;
    setup.timing = command.timing;
    setup.requestLog = std::move(requestLog);
    ReplayServer replay(std::move(*script), std::move(setup));
    if (!replay.start()) {
        common::logError("cannot start: ", replay.lastError());
        return kCannotStart;
    }
    std::cout << "listening on 127.0.0.1:" << replay.port() << std::endl;
    common::logInfo("stopping on ", waitForStopRequest());
    replay.stop();
    const bool clean = reportLeftovers(replay);
    return command.strict && !clean ? kReplayNotAsRecorded : 0;
}

}  // namespace vantrel::sim
