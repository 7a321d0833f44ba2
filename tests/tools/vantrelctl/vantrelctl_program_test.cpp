// The real vantrelctl program, for what only a process shows: exit codes, standard input,
// Ctrl-C. It runs as a child process, so these tests are built where ChildProcess is (POSIX).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/driver_texts.h"
#include "tests/tools/vantrelctl/vantrelctl_fixture.h"

namespace vantrel::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(VantrelctlNoDriver, ATriggerThatCannotConnectScansOnceAndSendsNothing) {
    // -v is needed because the scan is counted from the client's progress log, which is silent by
    // default.
    const ProcessResult run = runProcess(
        VANTRELCTL_PATH, {"--ports", deadPorts(), "-v", "--json", "trigger", "--count", "3"});
    EXPECT_EQ(run.exitCode, 1);
    std::size_t scans = 0;
    // Counts how often the text occurs; searching on from at + 1 moves past the match just found.
    // A second scan, for instance one per trigger, would make the count 2 or more.
    for (auto at = run.err.find("Connecting to Vantrel driver..."); at != std::string::npos;
         at = run.err.find("Connecting to Vantrel driver...", at + 1)) {
        ++scans;
    }
    EXPECT_EQ(scans, 1u) << run.err;
    // With --json the result object is printed even though the command failed. It parses because
    // the log goes to standard error and leaves standard output to the object.
    const Json result = Json::parse(run.out);
    EXPECT_EQ(result["status"], "ConnectionRefused");
    EXPECT_EQ(result["sent"], 0);
    EXPECT_EQ(result["ok"], 0);
    EXPECT_TRUE(result["triggers"].empty());
    // Searched for rather than compared whole, since -v puts the progress log on the same stream.
    EXPECT_NE(run.err.find(std::string("vantrelctl: ") + kNotListeningError + "\n"),
              std::string::npos)
        << run.err;
}

class VantrelctlProgramTest : public VantrelctlTest {
protected:
    // Runs the program once, as a new process, against this test's sim. The ports go in front of
    // the arguments because --ports is an option of the program, given before the command.
    ProcessResult program(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--ports", simPorts_.range()});
        return runProcess(VANTRELCTL_PATH, args, input);
    }
};

TEST_F(VantrelctlProgramTest, TriggerCountThreeReachesTheDriverThreeTimes) {
    const ProcessResult run = program({"trigger", "--count", "3", "--interval", "20"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim_->triggerCount(), 3u);
    EXPECT_EQ(sim_->requestCount("POST", "/debug/trigger"), 3u);
    // Wraps the process's output in a CtlRun just to reuse its splitting into lines; the other
    // fields are fillers.
    const auto lines = CtlRun{0, run.out, "", 0}.outLines();
    // Three trigger lines and one summary. The lines are indexed below, so a wrong count ends the
    // test here.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(lines[i], AllOf(StartsWith("trigger " + std::to_string(i + 1) + "/3: Ok ("),
                                    EndsWith(" ms)")));
    }
    EXPECT_THAT(lines[3],
                AllOf(StartsWith("3 sent, 3 ok, 0 failed; median round trip "), EndsWith(" ms")));
    // Quiet by default: the client's progress log needs -v.
    EXPECT_EQ(run.err, "");
}

// Exit codes: 0 for success and --help, 1 when the driver cannot be reached or refuses the
// request, 2 for a command line that is wrong in itself.
TEST_F(VantrelctlProgramTest, ExitCodesOfSuccessFailureAndBadUsage) {
    EXPECT_EQ(program({"status"}).exitCode, 0);

    const ProcessResult refused = runProcess(VANTRELCTL_PATH, {"--ports", deadPorts(), "state"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    // The leading newline asks for the message at the start of a line that is not the first, so
    // something else is on standard error before it even without -v.
    EXPECT_THAT(refused.err, HasSubstr(std::string("\nvantrelctl: ") + kNotListeningError + "\n"));

    sim_->setStatusFault("POST", "/training/start", 409);
    EXPECT_EQ(program({"training", "start"}).exitCode, 1);

    const ProcessResult usage = program({"settings", "set", "nope=1"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_THAT(usage.err, HasSubstr("unknown setting 'nope'"));

    const ProcessResult help = runProcess(VANTRELCTL_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command :
         {"connect", "status", "health", "detection", "state", "devices", "level", "settings",
          "clear-error", "training", "trigger", "check"}) {
        // The newline and indent before the name and the blank after it tie the match to an entry
        // of the command list; the word inside a description would not do.
        EXPECT_THAT(help.out, HasSubstr("\n  " + std::string(command) + " ")) << command;
    }
}

TEST_F(VantrelctlProgramTest, SettingsPutReadsStandardInput) {
    const ProcessResult run = program({"--json", "settings", "put", "-"},
                                      R"({"version": 3, "shownTrayNotification": true})");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared as raw text, which fixes the compact form, the member order, the nulls of a success
    // and the single newline at the end.
    EXPECT_EQ(run.out, "{\"status\":\"Ok\",\"field\":null,\"reason\":null}\n");
    const auto stored = nlohmann::json::parse(sim_->settingsJson());
    EXPECT_EQ(stored["version"], 3);
    EXPECT_EQ(stored["shownTrayNotification"], true);

    const ProcessResult bad = program({"settings", "put", "-"}, "not json");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_THAT(bad.err, HasSubstr("vantrelctl: standard input: not a configuration document: "));
    // The count is still 1, from the first put: the text that does not parse was refused before a
    // PUT was made.
    EXPECT_EQ(sim_->requestCount("PUT", "/settings"), 1u);
}

TEST_F(VantrelctlProgramTest, CtrlCEndsLevelWatchCleanly) {
    ChildProcess child(VANTRELCTL_PATH, {"--ports", simPorts_.range(), "level", "--watch"});
    ASSERT_TRUE(child.started());
    // Two lines show that the watch loop is running. A signal sent right after the start could
    // arrive before the program is ready to handle it and kill it instead.
    ASSERT_TRUE(child.waitForLines(2, 10s));
    child.signal(SIGINT);
    const ProcessResult run = child.finish(10s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // At least 2, not exactly 2: further readings may happen between the second line and the
    // signal.
    EXPECT_GE(sim_->requestCount("GET", "/telemetry/level"), 2u);
    // The interrupt must not leave a half-written line. back() is valid here because two lines
    // were already waited for.
    EXPECT_EQ(run.out.back(), '\n');
}

TEST_F(VantrelctlProgramTest, VerbosityShowsTheClientsLogLevelByLevel) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool info;
        bool debug;
    };
    // Each -v raises the level by one step, from quiet to info to debug, while --verbose reaches
    // debug at once. The last case also shows that the option is accepted after the command.
    const Case cases[] = {
        {"quiet by default", {"status"}, false, false},
        {"-v shows info", {"-v", "status"}, true, false},
        {"-vv shows debug too", {"-vv", "status"}, true, true},
        {"-v twice shows debug too", {"-v", "-v", "status"}, true, true},
        {"--verbose after the command shows debug too", {"status", "--verbose"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = program(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Presence is compared with the expected flag, so a line that appears when it should not
        // fails the test just as a missing one does.
        EXPECT_EQ(run.err.find("[INFO] Connected to Vantrel driver on port ") != std::string::npos,
                  c.info)
            << run.err;
        EXPECT_EQ(run.err.find("[DEBUG] Trying port ") != std::string::npos, c.debug) << run.err;
    }
}

TEST_F(VantrelctlProgramTest, VerboseShowsTheClientsDebugLog) {
    const ProcessResult quiet = program({"status"});
    EXPECT_THAT(quiet.err, Not(HasSubstr("[DEBUG]")));
    const ProcessResult verbose = program({"--verbose", "status"});
    ASSERT_EQ(verbose.exitCode, 0);
    // The port named is the first of the range, which shows that the scan begins at the lower end.
    EXPECT_THAT(verbose.err,
                HasSubstr("[DEBUG] Trying port " + std::to_string(simPorts_.first) + "..."));
}

}  // namespace
}  // namespace vantrel::test
