// vantrelctl doctor against the real substitute program, started as a child process with a
// state file and a journal (POSIX: ChildProcess).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/ports.h"
#include "tests/support/process_environment.h"
#include "tests/support/set_up.h"
#include "tests/tools/vantrelctl/ctl_runner.h"

namespace vantrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A path in /tmp of this run's own.
std::string tempBase(const std::string& name) {
    // The process id keeps two runs at the same time apart, for example
    // "/tmp/vantrel-doctor-test-4711".
    return "/tmp/" + name + "-" + std::to_string(processId());
}

// The real substitute program, started with a state file and a journal: the doctor's diagnosis
// comes from the file, and the journal shows that it only read.
TEST(Doctor, DiagnosesTheSubstituteProgramStartedFromAStateFile) {
    const int port = takePort();
    const std::string base = tempBase("vantrel-doctor-test");
    const std::string statePath = base + "-state.json";
    const std::string journalPath = base + "-journal.jsonl";
    // Every line of the journal is counted below, so a file left by an earlier run with the same
    // process id must go first.
    std::remove(journalPath.c_str());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // child finds the whole document.
    std::ofstream(statePath) << R"({"steamvr_running": false, "last_error": "no headset"})";

    ChildProcess sim(VANTREL_DRIVER_SIM_PROGRAM, {"--port", std::to_string(port), "--state",
                                                  statePath, "--journal", journalPath});
    // The first line of output is the sign that the substitute is up; the doctor must not scan
    // before it.
    ASSERT_TRUE(sim.waitForLines(1, kSetUpLimit))
        << "set-up failed: the substitute did not start within " << kSetUpLimit.count() << " s";
    // A range of one port, such as "27100-27100", so the scan makes exactly one probe.
    const std::string ports = std::to_string(port) + "-" + std::to_string(port);
    const CtlRun run = runCtl({"--ports", ports, "--json", "doctor"});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    std::vector<json> lines;
    for (const std::string& line : run.outLines()) {
        lines.push_back(json::parse(line));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["verdict"], "steamvr_not_running");
    bool sawError = false;
    for (const json& line : lines) {
        // Findings without a "text" key give the empty default instead of throwing.
        sawError = sawError || line.value("text", "") == "last error: no headset";
    }
    EXPECT_TRUE(sawError) << run.out;

    std::ifstream journal(journalPath);
    int requests = 0;
    // The count goes up after the body, so it counts the lines read and not the final failed read.
    for (std::string text; std::getline(journal, text); ++requests) {
        const json line = json::parse(text);
        EXPECT_EQ(line["method"], "GET") << text;
        EXPECT_EQ(line["status"], 200) << text;
    }
    // With a wider range or a repeated request this number would differ.
    EXPECT_EQ(requests, 5);  // the probe, then /health, /status, /state, /devices
    // The journal was read while the substitute still ran, so its lines must reach the file before
    // exit. Exit code 0 shows that it handles SIGTERM instead of dying from it.
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.finish().exitCode, 0);
    std::remove(statePath.c_str());
    std::remove(journalPath.c_str());
}

TEST(Doctor, TheSubstituteRefusesABadStateFileAtStart) {
    const std::string path = tempBase("vantrel-doctor-bad-state");
    struct Case {
        const char* name;
        std::string document;
        std::string reason;
    };
    const Case cases[] = {
        {"a flag that is text", R"({"steamvr_running": "no"})",
         "\"steamvr_running\" must be true or false"},
        {"not JSON", "{", "not valid JSON"},
    };
    const std::string port = std::to_string(takePort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the stream truncates the file, so each case replaces the document of the one
        // before.
        std::ofstream(path) << c.document;
        const ProcessResult result =
            runProcess(VANTREL_DRIVER_SIM_PROGRAM, {"--port", port, "--state", path});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // The message must name the option, the file and the reason, as in "--state
        // /tmp/vantrel-doctor-bad-state-4711: not valid JSON".
        EXPECT_NE(result.err.find("--state " + path + ": " + c.reason), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "") << "it must not start listening";
    }
    // No case writes this path, so opening it must fail.
    const ProcessResult missing =
        runProcess(VANTREL_DRIVER_SIM_PROGRAM, {"--state", path + "-missing"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot open the file"), std::string::npos) << missing.err;
    // The parent folder does not exist, so the journal cannot be created.
    const ProcessResult journal =
        runProcess(VANTREL_DRIVER_SIM_PROGRAM, {"--journal", "/nonexistent-folder/journal.jsonl"});
    EXPECT_EQ(journal.exitCode, 2);
    EXPECT_NE(journal.err.find("cannot open the journal"), std::string::npos) << journal.err;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vantrel::test
