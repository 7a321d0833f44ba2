// vantrel-driver-sim: runs the substitute driver in the foreground until SIGINT or SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/logger.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/driver_sim/initial_state.h"
#include "tools/driver_sim/journal.h"

namespace {

using vantrel::sim::DriverSim;
using vantrel::sim::Fault;
using vantrel::sim::FaultKind;
using vantrel::sim::RequestLogEntry;
using vantrel::sim::SimOptions;

constexpr int kUsageError = 2;

struct FaultFlag {
    const char* name;
    FaultKind kind;
    std::vector<std::string> values;
};

void logRequest(const RequestLogEntry& entry) {
    const std::string request = entry.method.empty() ? std::string("(unreadable request)")
                                                     : entry.method + " " + entry.path;
    if (entry.dropped) {
        vantrel::common::logInfo(request, " dropped (no reply)");
    } else {
        vantrel::common::logInfo(request, " ", entry.status);
    }
}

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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Substitute Vantrel driver: answers the driver control routes on 127.0.0.1 with a "
        "plausible driver state, for testing clients without SteamVR.\n"
        "Prints \"listening on 127.0.0.1:PORT\" when ready and logs each request on stderr; "
        "Ctrl-C (SIGINT) or SIGTERM stops it.",
        "vantrel-driver-sim"};
    SimOptions options;
    FaultFlag flags[] = {
        {"--status", FaultKind::Status, {}},
        {"--delay", FaultKind::Delay, {}},
        {"--drop", FaultKind::Drop, {}},
    };
    bool audioDisabled = false;
    std::string lastError;
    std::string journalPath;
    std::string statePath;

    app.add_option("--port", options.port,
                   "Port to listen on (default: the first free one of 27015-27025)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--status", flags[0].values,
                   "Answer a route with a status code instead, e.g. \"GET /health=503\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path=CODE\"");
    app.add_option("--delay", flags[1].values,
                   "Wait before answering a route, e.g. \"POST /debug/trigger=400\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path=MS\"");
    app.add_option("--drop", flags[2].values,
                   "Close the connection of a route without any reply, e.g. \"GET /state\" "
                   "(repeatable)")
        ->type_name("\"METHOD /path\"");
    app.add_option("--samples-per-second", options.samplesPerSecond,
                   "Pace of a training run toward its 100 samples (default 20)")
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("--audio-disabled", audioDisabled,
                 "Start with audio input disabled (training cannot start: 503)");
    app.add_option("--last-error", lastError,
                   "Start with this driver error (POST /state/clear-error clears it)");
    app.add_option("--journal", journalPath,
                   "Append one JSON line per request and its reply to FILE, flushed at once "
                   "(see README)")
        ->type_name("FILE");
    app.add_option("--state", statePath,
                   "Start from the driver state in this JSON document: steamvr_running, "
                   "detection_state, audio_device_state, last_error, devices, settings, ... "
                   "(see README); the flags above apply on top of it")
        ->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsageError;
    }

    for (const FaultFlag& flag : flags) {
        for (const std::string& value : flag.values) {
            std::string error;
            const auto fault = vantrel::sim::parseFault(flag.kind, value, &error);
            if (!fault) {
                std::cerr << "vantrel-driver-sim: " << flag.name << " \"" << value
                          << "\": " << error << "\nRun with --help for more information.\n";
                return kUsageError;
            }
            options.faults.push_back(*fault);
        }
    }
    std::string stateError;
    if (!statePath.empty() && !vantrel::sim::applyStateFile(statePath, options, stateError)) {
        std::cerr << "vantrel-driver-sim: --state " << stateError << "\n";
        return kUsageError;
    }
    if (audioDisabled) {
        options.audioEnabled = false;
    }
    if (!lastError.empty()) {
        options.lastError = lastError;
    }
    vantrel::sim::RequestJournal journal;
    if (!journalPath.empty() && !journal.open(journalPath)) {
        std::cerr << "vantrel-driver-sim: --journal " << journal.lastError() << "\n";
        return kUsageError;
    }
    std::atomic<bool> journalFailed{false};
    options.requestLog = [&](const RequestLogEntry& entry) {
        logRequest(entry);
        if (!journalPath.empty() && !journal.write(entry) && !journalFailed.exchange(true)) {
            vantrel::common::logError(journal.lastError());
        }
    };

    // The signals are taken by sigwait below; block them before any server thread starts so
    // that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DriverSim sim(options);
    if (!sim.start()) {
        vantrel::common::logError("cannot start: ", sim.lastError());
        return 1;
    }
    for (const Fault& fault : options.faults) {
        vantrel::common::logInfo("fault: ", describe(fault));
    }
    std::cout << "listening on 127.0.0.1:" << sim.port() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    vantrel::common::logInfo("stopping on signal ", signal);
    sim.stop();
    return 0;
}
