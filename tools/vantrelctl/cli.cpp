/*
 * Turns one vantrelctl command line into a single run of one command and its exit code.
 * runVantrelctl builds a CLI11 parser in which each command's callback only stores an Action;
 * parsing fills the shared Options and picks that Action. Then the log threshold and the recording
 * are set for the run, the driver API is created and the Action is called with it. Port ranges,
 * floats and assignments are kept as text, checked during parsing and read again when the command
 * runs, so the later dereferences rest on those checks.
 */
#include "tools/vantrelctl/cli.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <functional>
#include <memory>

#include "common/logger.h"
#include "common/program_arguments.h"
#include "steamvr/driver/exchange_recording.h"
#include "tools/vantrelctl/doctor_report.h"
#include "tools/vantrelctl/drift_command.h"
#include "tools/vantrelctl/drift_routes.h"
#include "tools/vantrelctl/json_drift.h"

namespace vantrel::ctl {
namespace {

using Action = std::function<int(const CommandContext&)>;

// A CLI11 check built from a reader that tells whether a text is acceptable.
CLI::Validator textCheck(const std::string& description,
                         std::function<std::string(const std::string&)> problem) {
    // CLI11 takes an empty result as acceptance and any other text as the error to show. The text
    // arrives by writable reference, but problem can only read it, so these checks never alter
    // what the user typed.
    return CLI::Validator(
        [problem = std::move(problem)](std::string& text) { return problem(text); }, description);
}

const CLI::Validator& portRangeCheck() {
    // Built on first use and kept for the process, so the returned reference stays valid.
    static const CLI::Validator check = textCheck("", [](const std::string& text) {
        // The same function reads the text again when the command runs, so a range that passes
        // here cannot be refused there.
        return parsePortRange(text) ? std::string()
                                    : "'" + text +
                                          "' is not a port range FIRST-LAST with "
                                          "1 <= FIRST <= LAST <= 65535";
    });
    return check;
}

const CLI::Validator& floatCheck() {
    static const CLI::Validator check = textCheck("", [](const std::string& text) {
        return parseFloat(text) ? std::string() : "'" + text + "' is not a finite number";
    });
    return check;
}

const CLI::Validator& pointerCheck() {
    static const CLI::Validator check = textCheck("", [](const std::string& text) {
        return isJsonPointer(text) ? std::string()
                                   : "'" + text +
                                         "' is not a JSON Pointer: \"\" or /key/... with ~0 for ~ "
                                         "and ~1 for /";
    });
    return check;
}

const CLI::Validator& assignmentCheck() {
    static const CLI::Validator check = textCheck("", [](const std::string& text) {
        std::string error;
        // The message comes from parseAssignment itself; the other checks word their own.
        return parseAssignment(text, error) ? std::string() : error;
    });
    return check;
}

std::string settingKeysHelp() {
    std::string text = "Keys (document paths) and value types:\n";
    for (const SettingKey& key : settingKeys()) {
        // Pads the path to 34 columns: detection.sensitivity has 21 characters and gets 13 spaces.
        // A path of 34 or more gets one space, which also keeps the unsigned subtraction from
        // wrapping round.
        text += "  " + key.path +
                std::string(key.path.size() < 34 ? 34 - key.path.size() : 1, ' ') +
                settingTypeName(key.valueType) + "\n";
    }
    text +=
        "Integers are 32-bit, numbers finite decimals (0.5, 1e-3), booleans true or false; "
        "text is taken as given.\n"
        "Example: vantrelctl settings set detection.sensitivity=0.5 detection.cooldownMs=250";
    return text;
}

// Empty stands for an option that was not given, which a plain float could not tell apart from 0.
// Any other text has passed floatCheck by then.
std::optional<float> optionalFloat(const std::string& text) {
    return text.empty() ? std::nullopt : parseFloat(text);
}

// The console log threshold for the command's run: warnings and errors unless -v asks for more.
common::LogLevel logThreshold(int verbosity) {
    // The count is open-ended: 0 gives Warn, 1 Info, and 2 or more Debug, so -vvv is the same as
    // -vv.
    return verbosity >= 2   ? common::LogLevel::Debug
           : verbosity == 1 ? common::LogLevel::Info
                            : common::LogLevel::Warn;
}

// Sets the console log threshold for one command and restores it afterwards.
class LogThresholdGuard {
public:
    // Without a logger the guard does nothing, in the destructor too.
    explicit LogThresholdGuard(common::LogLevel level) : logger_(common::getLogger()) {
        if (logger_) {
            previous_ = logger_->getMinLevel();
            logger_->setMinLevel(level);
        }
    }
    ~LogThresholdGuard() {
        if (logger_) {
            logger_->setMinLevel(previous_);
        }
    }
    // A copy would restore the threshold a second time, perhaps after something else had changed
    // it.
    LogThresholdGuard(const LogThresholdGuard&) = delete;
    LogThresholdGuard& operator=(const LogThresholdGuard&) = delete;

private:
    // Shared ownership keeps the logger alive until its threshold has been put back.
    std::shared_ptr<common::ILogger> logger_;
    common::LogLevel previous_ = common::LogLevel::Info;
};

// Records the command's exchanges to the file --record names, in place of VANTREL_RECORD, and
// gives the environment its say back afterwards (the command line may run in-process again).
class RecordingGuard {
public:
    // An empty path means --record was not given: the recording is then left alone, both here and
    // in the destructor.
    explicit RecordingGuard(const std::string& path) : set_(!path.empty()) {
        if (set_) {
            steamvr::recordExchangesTo(path);
        }
    }
    ~RecordingGuard() {
        if (set_) {
            steamvr::recordExchangesAsTheEnvironmentSays();
        }
    }
    RecordingGuard(const RecordingGuard&) = delete;
    RecordingGuard& operator=(const RecordingGuard&) = delete;

private:
    bool set_;
};

// Everything the command line sets; the commands' callbacks read it once parsing is done.
struct Options {
    std::string host = kDefaultHost;
    // This default does not pass portRangeCheck, as CLI11 runs checks on given values only. The
    // two constants therefore have to form a valid range themselves.
    std::string ports =
        std::to_string(steamvr::kDriverPortFirst) + "-" + std::to_string(steamvr::kDriverPortLast);
    bool json = false;
    int verbosity = 0;  // -v Info, -vv Debug
    bool verbose = false;
    std::string recordPath;
    bool watchLevel = false;
    std::string putSource;
    std::vector<std::string> assignmentTexts;
    bool watchProgress = false;
    std::string recomputeText;
    bool confirm = false;
    // No command reads this. The Decision group allows exactly one of the two flags, so confirm
    // alone tells the choice.
    bool discard = false;
    std::string sensitivityText;
    std::string thresholdText;
    int count = 1;
    int intervalMs = 500;
    bool observe = false;
    int observeMs = static_cast<int>(steamvr::kDefaultPressWindow.count());
    std::string recording;
    std::vector<std::string> ignored;
    bool noWait = false;
};

// Registers `run` as what the command does once it is chosen.
void on(CLI::App* command, Action& action, Action run) {
    // CLI11 calls this while it is still parsing, so it only stores the command; runVantrelctl
    // calls it later, once the guards and the driver API exist. The action is captured by
    // reference and has to outlive the parse.
    command->callback([&action, run = std::move(run)] { action = run; });
}

void addGlobalOptions(CLI::App& app, Options& o) {
    // capture_default_str puts the value held at this moment into the help, so defaults belong in
    // Options and not in later code.
    app.add_option("--host", o.host, "Host of the driver's control server")->capture_default_str();
    app.add_option("--ports", o.ports, "Port range to scan for the driver, FIRST-LAST")
        ->type_name("FIRST-LAST")
        ->capture_default_str()
        ->check(portRangeCheck());
    app.add_flag("--json", o.json, "Print one JSON object per line instead of text");
    // A flag bound to an int counts its uses, so -vv stores 2.
    app.add_flag("-v", o.verbosity,
                 "Show the client's progress log; -vv also its debug log (each port tried)");
    // Kept apart from the count; runVantrelctl lets it stand for 2, whatever -v says.
    app.add_flag("--verbose", o.verbose, "Same as -vv");
    app.add_option("--record", o.recordPath,
                   "Add every exchange with the driver to FILE, a HAR recording (as "
                   "VANTREL_RECORD=FILE does; this option wins)")
        ->type_name("FILE");
}

void addQueryCommands(CLI::App& app, Options& o, Action& action) {
    on(app.add_subcommand("connect", "Find the driver on the port range and print its port"),
       action, runConnect);
    on(app.add_subcommand("status", "Probe GET /status: is the driver healthy?"), action,
       runStatus);
    on(app.add_subcommand("health", "Read the driver's health flags and version (GET /health)"),
       action, runHealth);
    on(app.add_subcommand("detection", "Is the driver's detection active? (GET /health)"), action,
       runDetection);
    on(app.add_subcommand("state", "Read the driver's state, with its last trigger (GET /state)"),
       action, runState);
    on(app.add_subcommand("devices",
                          "List the audio input devices (GET /devices); * marks the default"),
       action, runDevices);
    CLI::App* level = app.add_subcommand("level", "Read the input level (GET /telemetry/level)");
    level->add_flag("--watch", o.watchLevel,
                    "Show a live dBFS meter, about 5 updates a second, until Ctrl-C");
    // The flag is read inside the lambda, when the command runs. Taking its value here would fix
    // it at false, as nothing has been parsed yet.
    on(level, action, [&o](const CommandContext& ctx) { return runLevel(ctx, o.watchLevel); });
    on(app.add_subcommand("check",
                          "Check a live driver: connect, then every read operation, "
                          "one line each; exit 1 if any failed"),
       action, runCheck);
}

void addSettingsCommands(CLI::App& app, Options& o, Action& action) {
    CLI::App* settings = app.add_subcommand("settings", "Read or change the driver's settings");
    // Makes a bare "settings" bad usage, as the group itself has no action to run.
    settings->require_subcommand(1);
    on(settings->add_subcommand("get", "Print the settings as the configuration document"), action,
       runSettingsGet);
    CLI::App* put = settings->add_subcommand(
        "put", "Replace the settings with a configuration document (PUT /settings)");
    put->add_option("FILE", o.putSource, "JSON file with the document, or - for standard input")
        ->required();
    put->footer(
        "Keys the document lacks take their defaults. A file that is not JSON or not a "
        "configuration document is refused and nothing is sent.");
    on(put, action, [&o](const CommandContext& ctx) { return runSettingsPut(ctx, o.putSource); });
    CLI::App* set = settings->add_subcommand(
        "set", "Change single settings: reads the settings, changes the fields, puts them back");
    set->add_option("KEY=VALUE", o.assignmentTexts, "Settings to change (keys below)")
        ->type_name("")
        ->required()
        ->check(assignmentCheck());
    set->footer(settingKeysHelp());
    on(set, action, [&o](const CommandContext& ctx) {
        std::vector<SettingAssignment> assignments;
        std::string error;
        for (const std::string& text : o.assignmentTexts) {
            // Reading the text again cannot fail, because assignmentCheck accepted it with the
            // same function. The assignments keep the order in which they were typed.
            assignments.push_back(*parseAssignment(text, error));  // checked while parsing
        }
        return runSettingsSet(ctx, assignments);
    });
    on(app.add_subcommand("clear-error",
                          "Clear the driver's error state (POST /state/clear-error)"),
       action, runClearError);
}

void addTrainingCommands(CLI::App& app, Options& o, Action& action) {
    CLI::App* training = app.add_subcommand("training", "Run the training of the detection");
    training->require_subcommand(1);
    on(training->add_subcommand("start", "Begin a training run"), action, runTrainingStart);
    CLI::App* progress = training->add_subcommand("progress", "Read the training progress");
    progress->add_flag("--watch", o.watchProgress,
                       "Show a progress bar of the samples until the run stops collecting");
    on(progress, action,
       [&o](const CommandContext& ctx) { return runTrainingProgress(ctx, o.watchProgress); });
    CLI::App* recompute = training->add_subcommand(
        "recompute", "Derive the thresholds preview again with another sensitivity");
    recompute->add_option("SENSITIVITY", o.recomputeText, "Sensitivity to derive with")
        ->type_name("")
        ->required()
        ->check(floatCheck());
    on(recompute, action, [&o](const CommandContext& ctx) {
        // The argument is required and floatCheck has accepted it, so there is a value to
        // dereference.
        return runTrainingRecompute(ctx, *parseFloat(o.recomputeText));
    });
    CLI::App* finalize =
        training->add_subcommand("finalize", "End the run, adopting or discarding its result");
    CLI::Option_group* decision =
        finalize->add_option_group("Decision", "What to do with the run's thresholds");
    decision->add_flag("--confirm", o.confirm, "Adopt the trained thresholds");
    decision->add_flag("--discard", o.discard, "Discard them");
    // Neither flag and both flags are bad usage, so a run is never adopted or discarded by
    // default.
    decision->require_option(1);
    finalize->add_option("--sensitivity", o.sensitivityText, "Sensitivity to adopt")
        ->type_name("S")
        ->check(floatCheck());
    finalize->add_option("--threshold", o.thresholdText, "Energy threshold to adopt")
        ->type_name("T")
        ->check(floatCheck());
    on(finalize, action, [&o](const CommandContext& ctx) {
        // Filled by position, so the order has to follow the fields of the struct. The two numbers
        // are passed on with --discard as well.
        return runTrainingFinalize(
            ctx, {o.confirm, optionalFloat(o.sensitivityText), optionalFloat(o.thresholdText)});
    });
    on(training->add_subcommand("cancel", "End the run without adopting anything"), action,
       runTrainingCancel);
}

void addTriggerCommand(CLI::App& app, Options& o, Action& action) {
    CLI::App* trigger = app.add_subcommand(
        "trigger", "Fire synthetic triggers (POST /debug/trigger), as a detection would");
    trigger->add_option("--count", o.count, "Number of triggers")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    trigger->add_option("--interval", o.intervalMs, "Milliseconds between triggers")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600000));
    // The pointer is kept because --observe-ms names this flag as one it needs.
    CLI::Option* observe = trigger->add_flag(
        "--observe", o.observe,
        "Connect to SteamVR first and report, for each trigger, the button press SteamVR saw "
        "and its latency (builds with the OpenVR SDK only)");
    // Giving --observe-ms without --observe is bad usage. The default wait does not count as
    // given, so a plain trigger is unaffected.
    trigger
        ->add_option("--observe-ms", o.observeMs,
                     "Milliseconds after each trigger to wait for its button press")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(1, 60000))
        ->needs(observe);
    trigger->footer(
        "Prints each outcome with its round-trip time, then a summary with the median "
        "round trip of the triggers that succeeded. Ctrl-C ends the series early.\n"
        "With --observe each line also tells the first button press SteamVR reported within "
        "the wait, and the summary adds \"N presses seen; median latency X ms\"; the exit code "
        "is 1 when a trigger saw no press, 1 when SteamVR is not running, 2 in a build "
        "without OpenVR support.");
    on(trigger, action, [&o](const CommandContext& ctx) {
        return runTrigger(ctx, {o.count, std::chrono::milliseconds(o.intervalMs), o.observe,
                                std::chrono::milliseconds(o.observeMs)});
    });
}

void addDoctorCommand(CLI::App& app, Options& o, Action& action) {
    on(app.add_subcommand("doctor",
                          "Say why the driver cannot be found, or that it is fine: every port "
                          "of the range, then the driver's own state; exit 1 unless healthy")
           ->footer("Sends GET requests only and changes nothing in the driver."),
       action, [&o](const CommandContext& ctx) {
           const auto range = parsePortRange(o.ports);  // checked while parsing
           // The host and the range are passed besides the context, because the report covers
           // every port of the range and not only a driver that was found.
           return runDoctor(ctx, {o.host, range->first, range->second});
       });
}

void addDiffCommand(CLI::App& app, Options& o, Action& action) {
    CLI::App* diff = app.add_subcommand(
        "diff",
        "Send a recording's requests to the driver, in order, and report where its replies "
        "differ; exit 1 if any did");
    diff->add_option("RECORDING", o.recording, "The recording (HAR) to hold the driver against")
        ->required();
    // Each use adds to the list, and each pointer is checked on its own.
    diff->add_option("--ignore", o.ignored,
                     "Leave out this JSON Pointer and everything below it, in every reply; "
                     "may be given more than once")
        ->type_name("POINTER")
        ->check(pointerCheck());
    diff->add_flag("--no-wait", o.noWait,
                   "Send each request as soon as the last reply came, instead of waiting as "
                   "long as the recording did (what moves with time may then differ)");
    diff->footer(
        "Reports, per exchange (#N is its place in the recording): a changed status, a key "
        "added or removed, a changed type or value, at its JSON Pointer into the reply body; a "
        "body that is not JSON is compared as text. Exchanges without a recorded reply and a "
        "scan's probes of other ports are skipped; the rest go to the driver found, whatever "
        "its port was then.\n"
        "Left out, as they vary from run to run (value: the value may differ, not the key or "
        "its type; all: nothing below the pointer counts):\n" +
        ignoreRulesText() +
        "Exit codes: 0 nothing drifted; 1 something did, an exchange failed or no driver was "
        "found; 2 bad usage or a recording that cannot be read (nothing is sent).");
    on(diff, action, [&o](const CommandContext& ctx) {
        // The flag is turned round: runDiff is told whether to wait, so the default noWait = false
        // passes true.
        return runDiff(ctx, {o.host, o.recording, o.ignored, !o.noWait});
    });
}

// Parses the command line into `o` and `action`; on bad usage or --help, the exit code.
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& args, const CtlIo& io) {
    try {
        // CLI11 takes a vector of arguments from its back, so they are handed over in reverse. The
        // callback of the chosen command runs inside this call.
        app.parse(common::argumentsLastFirst(args));
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // A request for help arrives as an exception too, with exit code 0, and is printed rather
        // than treated as a mistake.
        if (e.get_exit_code() == 0) {
            return app.exit(e, io.out, io.err);  // --help
        }
        // CLI11 tells a misspelt command as a missing one; name what it did not take.
        const std::vector<std::string> unused = app.remaining(true);
        std::string message = e.what();
        // For "vantrelctl stauts" the error is a RequiredError and the leftover is stauts, so the
        // message names it. With nothing left over, CLI11's own text stays.
        if (dynamic_cast<const CLI::RequiredError*>(&e) && !unused.empty()) {
            message = "unknown command '" + unused.front() + "'";
        }
        io.err << "vantrelctl: " << message << "\nRun with --help for more information.\n";
        return kExitUsage;
    }
}

}  // namespace

std::optional<std::pair<int, int>> parsePortRange(std::string_view text) {
    const auto dash = text.find('-');
    const auto first = parseInt32(text.substr(0, dash));
    // Without a dash the first substr took the whole text and last repeats first: "8000" gives
    // 8000 to 8000, while "8000-8010" gives 8000 to 8010.
    const auto last = dash == std::string_view::npos ? first : parseInt32(text.substr(dash + 1));
    // Presence is tested before the values are compared. The three comparisons together bound both
    // ends, so "0-10", "9-3" and "1-70000" are all refused.
    if (!first || !last || *first < 1 || *first > *last || *last > 65535) {
        return std::nullopt;
    }
    return std::make_pair(*first, *last);
}

int runVantrelctl(const std::vector<std::string>& args, const CtlIo& io) {
    CLI::App app(
        "Command-line client of the Vantrel driver's control server. Scans the port "
        "range for the driver, runs one command and exits.",
        "vantrelctl");
    app.require_subcommand(1);
    // Subcommands copy this setting and the next one from the program when they are created, so
    // both must come before the add functions.
    app.fallthrough();  // the global options may also follow the command
    // Options are "--name" on every system; "/name" stays an argument (a path) on Windows too.
    app.allow_windows_style_options(false);
    // The callbacks and actions hold references to these two, so they must stay in scope until the
    // action has returned.
    Options options;
    Action action;
    addGlobalOptions(app, options);
    addQueryCommands(app, options, action);
    addSettingsCommands(app, options, action);
    addTrainingCommands(app, options, action);
    addTriggerCommand(app, options, action);
    addDoctorCommand(app, options, action);
    addDiffCommand(app, options, action);
    app.footer(  // set last: subcommands would inherit it
        "Output: text for people; with --json one JSON object per line on standard output.\n"
        "Exit codes: 0 success; 1 the operation failed (the reason on standard error);\n"
        "2 bad usage or input (nothing was sent).\n"
        "The driver client logs only warnings and errors to standard error; -v adds its\n"
        "progress, -vv its debug log. The options above may also follow the command.");
    // A code here means help or bad usage, and the driver has not been contacted. Without one, the
    // chosen command has stored its action.
    if (const std::optional<int> code = parse(app, args, io)) {
        return *code;
    }

    const auto range = parsePortRange(options.ports);  // checked while parsing
    // Both guards are made before the API and outlive it, so its creation and destruction also run
    // under them. They undo their changes however the function is left.
    const LogThresholdGuard threshold(logThreshold(options.verbose ? 2 : options.verbosity));
    const RecordingGuard recording(options.recordPath);
    // Covers the creation of the API as well as the command: a standard exception from either
    // becomes a line on io.err and kExitFailed.
    try {
        const auto api = steamvr::createDriverApi(options.host, range->first, range->second);
        return action(CommandContext{*api, io, options.json});
    } catch (const std::exception& e) {
        io.err << "vantrelctl: unexpected failure: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace vantrel::ctl
