// Recording from real processes (vantrelctl as a child): several commands in a row make one
// recording, a process killed with SIGKILL while it records leaves one that loads, and two
// processes recording to one file at once both get every entry in whole.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "steamvr/driver/recording_format.h"
#include "tests/support/canned_server.h"
#include "tests/support/child_process.h"
#include "tests/support/ports.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;

class RecordingProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        file_ = (std::filesystem::path(::testing::TempDir()) /
                 (std::string("vantrel_") + test->name() + ".har"))
                    .string();
        std::filesystem::remove(file_);
        server_ = std::make_unique<test::CannedServer>(test::takePort());
        ASSERT_TRUE(server_->running());
        server_->reply("GET", "/health", 200, R"({"ok":true})");
        server_->reply("GET", "/state", 200, R"({"driver_loaded":true})");
        server_->reply("GET", "/status", 200, R"({"ok":true})");
        server_->reply("POST", "/debug/trigger", 200, R"({"ok":true})");
    }

    void TearDown() override { std::filesystem::remove(file_); }

    // vantrelctl on the canned driver's port, recording to `record` by the environment.
    std::vector<std::string> ctl(const std::string& record,
                                 const std::vector<std::string>& args) const {
        std::vector<std::string> line = {"VANTREL_RECORD=" + record, VANTRELCTL_PATH, "--ports",
                                         std::to_string(server_->port())};
        line.insert(line.end(), args.begin(), args.end());
        return line;
    }

    // The operations of the recording's entries, in order; fails the test when it does not load.
    std::vector<std::string> operations() const {
        const RecordingRead read = readRecordingFile(file_);
        EXPECT_TRUE(read.ok) << read.error;
        std::vector<std::string> names;
        for (const RecordedExchange& exchange : read.exchanges) {
            names.push_back(exchange.operation);
        }
        return names;
    }

    std::string file_;
    std::unique_ptr<test::CannedServer> server_;
};

// --record wins over the environment, and every command adds to the one recording.
TEST_F(RecordingProcesses, SeveralCommandsMakeOneRecording) {
    const std::string elsewhere = file_ + ".elsewhere";
    const std::vector<std::vector<std::string>> commands = {
        ctl(file_, {"trigger"}),
        ctl(file_, {"state"}),
        ctl(elsewhere, {"--record", file_, "status"}),
    };
    for (const auto& command : commands) {
        const test::ProcessResult result = test::runProcess("/usr/bin/env", command);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(operations(), (std::vector<std::string>{"scan", "debugTrigger", "scan", "getState",
                                                      "scan", "checkStatus"}));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// Killed at a different moment each round (after 1 to 39 triggers of its run), a recording
// process leaves a recording that loads, and the next one adds to it.
TEST_F(RecordingProcesses, AProcessKilledWhileRecordingLeavesARecordingThatLoads) {
    std::size_t entries = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ChildProcess child("/usr/bin/env",
                                 ctl(file_, {"trigger", "--count", "1000000", "--interval", "0"}));
        ASSERT_TRUE(child.started());
        // Set-up: the child is well into its triggers, however busy the machine.
        ASSERT_TRUE(child.waitForLines(1 + round * 2, 60s)) << "set-up: no triggers";
        child.signal(SIGKILL);
        child.finish();
        const std::vector<std::string> names = operations();
        EXPECT_GT(names.size(), entries + static_cast<std::size_t>(round * 2));
        entries = names.size();
    }
}

// Two processes at once: every entry of each, whole, in one recording.
TEST_F(RecordingProcesses, TwoProcessesRecordToOneFileAtOnce) {
    constexpr int kTriggers = 150;
    const auto command =
        ctl(file_, {"trigger", "--count", std::to_string(kTriggers), "--interval", "0"});
    test::ChildProcess first("/usr/bin/env", command);
    test::ChildProcess second("/usr/bin/env", command);
    const test::ProcessResult a = first.finish(120s);
    const test::ProcessResult b = second.finish(120s);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    int triggers = 0;
    int scans = 0;
    for (const std::string& name : operations()) {
        triggers += name == "debugTrigger" ? 1 : 0;
        scans += name == "scan" ? 1 : 0;
    }
    EXPECT_EQ(triggers, 2 * kTriggers);
    EXPECT_EQ(scans, 2);
}

}  // namespace
}  // namespace vantrel::steamvr
