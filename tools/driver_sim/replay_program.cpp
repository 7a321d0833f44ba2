/*
 * Runs a recording as a server in the foreground and turns the outcome into an exit code.
 * serveReplay() loads the script, starts the server, blocks until a stop request arrives, stops
 * the server and only then asks it for leftovers. reportLeftovers() prints them and says whether
 * there were none, which affects the exit code only when strict was asked for.
 */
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
        // The count covers all misses while the list may hold fewer: 130 misses with 100 kept
        // texts end in "... and 30 more".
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

int serveReplay(const ReplayCommand& command, int port,
                std::function<void(const HttpLogEntry&)> requestLog) {
    std::string error;
    // Loaded before the server is set up, so a recording that cannot be replayed ends the program
    // without the ready line.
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
    // Taken after stop(), so that the report covers the whole run; it is printed with or without
    // strict.
    const bool clean = reportLeftovers(replay);
    return command.strict && !clean ? kReplayNotAsRecorded : 0;
}

}  // namespace vantrel::sim
