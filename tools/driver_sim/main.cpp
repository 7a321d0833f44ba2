// vantrel-driver-sim: runs the substitute driver in the foreground until the user stops it
// (Ctrl-C, SIGTERM, or closing its console on Windows).
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/logger.h"
#include "common/program_arguments.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/driver_sim/initial_state.h"
#include "tools/driver_sim/journal.h"
#include "tools/driver_sim/replay_program.h"
#include "tools/driver_sim/stop_request.h"

namespace {

using vantrel::sim::DriverSim;
using vantrel::sim::Fault;
using vantrel::sim::FaultKind;
using vantrel::sim::RequestLogEntry;
using vantrel::sim::SimOptions;

// Shared by a command line that cannot be parsed, a fault that is not valid, a state document that
// cannot be taken and a journal that cannot be opened; serve() returns 1 instead when the server
// cannot start.
constexpr int kUsageError = 2;

struct FaultFlag {
    const char* name;
    FaultKind kind;
    std::vector<std::string> values;
};

// What the command line holds before it is turned into SimOptions.
struct CommandLine {
    // The parser writes the port and the pace straight into this; takeFaults() adds the faults,
    // and simOptions() finally moves it out.
    SimOptions options;
    // addOptions() binds these by index, so the order here has to stay the same as there: 0
    // status, 1 delay, 2 drop.
    FaultFlag faults[3] = {
        {"--status", FaultKind::Status, {}},
        {"--delay", FaultKind::Delay, {}},
        {"--drop", FaultKind::Drop, {}},
    };
    // This and lastError are held apart from options because they apply only after the state
    // document has been read.
    bool audioDisabled = false;
    std::string lastError;
    std::string journalPath;
    std::string statePath;
    vantrel::sim::ReplayCommand replay;
};

void logRequest(const RequestLogEntry& entry) {
    vantrel::common::logInfo(vantrel::sim::requestLogText(entry));
}

// fault.value is read by kind: a Status fault on GET /health with 503 gives "GET /health answers
// 503", a Delay takes the number as milliseconds, and a Drop does not use it.
std::string describe(const Fault& fault) {
    const std::string route = fault.method + " " + fault.path;
    switch (fault.kind) {
        case FaultKind::Status:
            return route + " answers " + std::to_string(fault.value);
        case FaultKind::Delay:
            return route + " waits " + std::to_string(fault.value) + " ms";
        case FaultKind::Drop:
            return route + " closes without a reply";
    }
    return route;
}

// Adds --replay, --replay-strict and --replay-timing to `app`. --replay excludes each option of
// `excluded` (the driver state and fault options, which a recording replaces); the other two
// need --replay.
void addReplayOptions(CLI::App& app, vantrel::sim::ReplayCommand& command,
                      const std::vector<std::string>& excluded) {
    CLI::Option* replay =
        app.add_option("--replay", command.path,
                       "Answer from this recording (HAR, as VANTREL_RECORD or vantrelctl "
                       "--record write it) instead of a driver state: by method, path and JSON "
                       "body, in recorded order (see docs/substitute-driver.md)")
            ->type_name("FILE")
            ->check([](const std::string& path) {
                // A check returns the error text, and an empty string means the value is accepted.
                // An empty path has to be refused here because main() takes an empty replay path
                // to mean that no replay was asked for.
                return path.empty() ? std::string("a recording file is needed") : std::string();
            });
    for (const std::string& name : excluded) {
        // get_option() throws for a name that is not registered yet, so the excluded options must
        // be added to app before this function runs.
        replay->excludes(app.get_option(name));
    }
    app.add_flag("--replay-strict", command.strict,
                 "On stop, exit with 3 if a request had no recorded answer or a recorded "
                 "exchange was never played")
        ->needs(replay);
    app.add_option_function<std::string>(
           "--replay-timing",
           [&command](const std::string& name) {
               // The check below runs before this callback, so whatever is not "recorded" here is
               // "none".
               command.timing = name == "recorded" ? vantrel::sim::ReplayTiming::Recorded
                                                   : vantrel::sim::ReplayTiming::None;
           },
           "none: answer at once (default); recorded: wait each answer's recorded wait time "
           "first (at most 60 s)")
        ->check(CLI::IsMember({"none", "recorded"}))
        ->type_name("MODE")
        ->needs(replay);
}

// The options keep references into cli, so cli has to stay alive and in place until parsing is
// done. The replay options come last because they look up the ones added before them.
void addOptions(CLI::App& app, CommandLine& cli) {
    app.add_option("--port", cli.options.port,
                   "Port to listen on (default: the first free one of " +
                       std::to_string(vantrel::sim::kDriverPortFirst) + "-" +
                       std::to_string(vantrel::sim::kDriverPortLast) + ")")
        ->check(CLI::Range(1, 65535));
    app.add_option("--status", cli.faults[0].values,
                   "Answer a route with a status code instead, e.g. \"GET /health=503\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path=CODE\"");
    app.add_option("--delay", cli.faults[1].values,
                   "Wait before answering a route, e.g. \"POST /debug/trigger=400\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path=MS\"");
    app.add_option("--drop", cli.faults[2].values,
                   "Close the connection of a route without any reply, e.g. \"GET /state\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path\"");
    app.add_option("--samples-per-second", cli.options.samplesPerSecond,
                   "Pace of a training run toward its 100 samples (default 20)")
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("--audio-disabled", cli.audioDisabled,
                 "Start with audio input disabled (training cannot start: 503)");
    app.add_option("--last-error", cli.lastError,
                   "Start with this driver error (POST /state/clear-error clears it)");
    app.add_option("--journal", cli.journalPath,
                   "Append one JSON line per request and its reply to FILE, flushed at once "
                   "(see docs/substitute-driver.md)")
        ->type_name("FILE");
    app.add_option("--state", cli.statePath,
                   "Start from the driver state in this JSON document: steamvr_running, "
                   "detection_state, audio_device_state, last_error, devices, settings, ... "
                   "(see docs/substitute-driver.md); the flags above apply on top of it")
        ->type_name("FILE");
    // A recording stands in for the driver state and its faults.
    addReplayOptions(app, cli.replay,
                     {"--status", "--delay", "--drop", "--samples-per-second", "--audio-disabled",
                      "--last-error", "--state"});
}

// The options the command line (the arguments after the program's name) gives, or the exit
// code when it asks for help or is wrong.
std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments) {
    try {
        // CLI11 takes a vector of arguments in reverse order and consumes it from the back.
        app.parse(vantrel::common::argumentsLastFirst(arguments));
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp is itself a ParseError, so it has to be caught first; exit() prints the help
        // and gives 0, which ends the program as a success.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // exit() prints the message; its own code is discarded so that each parse error ends with
        // kUsageError.
        app.exit(e);
        return kUsageError;
    }
    return std::nullopt;
}

// Reads the fault flags into the options; false, with the reason on standard error, for the
// first one that is not valid.
bool takeFaults(CommandLine& cli) {
    // Faults are collected flag by flag, not in command-line order: with --drop given before
    // --status, the status faults still come first in the list.
    for (const FaultFlag& flag : cli.faults) {
        for (const std::string& value : flag.values) {
            std::string error;
            const auto fault = vantrel::sim::parseFault(flag.kind, value, &error);
            if (!fault) {
                std::cerr << "vantrel-driver-sim: " << flag.name << " \"" << value
                          << "\": " << error << "\nRun with --help for more information.\n";
                return false;
            }
            cli.options.faults.push_back(*fault);
        }
    }
    return true;
}

// The options of the command line: the --state document first, the flags on top of it. Empty,
// with the reason on standard error, when the document cannot be taken.
std::optional<SimOptions> simOptions(CommandLine& cli) {
    // This empties cli.options, so takeFaults() has to run before, and cli.options must not be
    // read afterwards.
    SimOptions options = std::move(cli.options);
    std::string error;
    if (!cli.statePath.empty() && !vantrel::sim::applyStateFile(cli.statePath, options, error)) {
        std::cerr << "vantrel-driver-sim: --state " << error << "\n";
        return std::nullopt;
    }
    // Both flags act only when given, so without them the document's values stand; an empty
    // --last-error counts as not given.
    if (cli.audioDisabled) {
        options.audioEnabled = false;
    }
    if (!cli.lastError.empty()) {
        options.lastError = cli.lastError;
    }
    options.requestLog = logRequest;
    return options;
}

// The request log with the journal added; the journal must outlive the server. A failed write
// is reported once.
std::function<void(const RequestLogEntry&)> journalLog(vantrel::sim::RequestJournal& journal) {
    // std::function needs a callable that can be copied, and an atomic cannot be; the shared
    // pointer gives all copies of the log the same flag.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    return [&journal, failed](const RequestLogEntry& entry) {
        logRequest(entry);
        // exchange() returns the old value, so only the first failed write gets false and logs the
        // error. Later entries are still tried.
        if (!journal.write(entry) && !failed->exchange(true)) {
            vantrel::common::logError(journal.lastError());
        }
    };
}

// Serves until the user stops the program; the exit code.
int serve(const SimOptions& options) {
    vantrel::sim::watchForStopRequests();  // before the server's threads start
    DriverSim sim(options);
    if (!sim.start()) {
        vantrel::common::logError("cannot start: ", sim.lastError());
        return 1;
    }
    for (const Fault& fault : options.faults) {
        vantrel::common::logInfo("fault: ", describe(fault));
    }
    // Printed only once start() has succeeded, so the port is the one in use, and endl flushes it
    // at once for a program that waits for this line through a pipe.
    std::cout << "listening on 127.0.0.1:" << sim.port() << std::endl;

    const std::string request = vantrel::sim::waitForStopRequest();
    vantrel::common::logInfo("stopping on ", request);
    sim.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Substitute Vantrel driver: answers the driver control routes on 127.0.0.1 with a "
        "plausible driver state, or from a recording of a driver (--replay), for testing "
        "clients without SteamVR.\n"
        "Prints \"listening on 127.0.0.1:PORT\" when ready and logs each request on stderr; "
        "Ctrl-C (SIGINT), SIGTERM or closing its console window stops it.",
        "vantrel-driver-sim"};
    CommandLine cli;
    addOptions(app, cli);
    // A value means stop here, even when it is 0 after --help; an empty optional means go on.
    if (const auto exitCode =
            parseCommandLine(app, vantrel::common::programArguments(argc, argv))) {
        return *exitCode;
    }
    if (!takeFaults(cli)) {
        return kUsageError;
    }
    std::optional<SimOptions> options = simOptions(cli);
    if (!options) {
        return kUsageError;
    }
    // Lives in main() so that it outlasts either server below, whose log holds a reference to it.
    vantrel::sim::RequestJournal journal;
    if (!cli.journalPath.empty()) {
        if (!journal.open(cli.journalPath)) {
            std::cerr << "vantrel-driver-sim: --journal " << journal.lastError() << "\n";
            return kUsageError;
        }
        options->requestLog = journalLog(journal);
    }
    // A replay gets just the port and the log; the state and fault options cannot be lost here, as
    // --replay excludes them on the command line.
    if (!cli.replay.path.empty()) {
        return vantrel::sim::serveReplay(cli.replay, options->port, options->requestLog);
    }
    return serve(*options);
}
