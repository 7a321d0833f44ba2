// vantrel-driver-sim as a person runs it: started as a child process, asked over HTTP, stopped
// by a signal.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ports.h"
#include "tests/tools/driver_sim/sim_client.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The end of this folder's range; the in-process tests take the ports below.
constexpr int kFirstPort = kDriverSimTestPorts + 80;

const std::string kProgram = VANTREL_DRIVER_SIM_PROGRAM;

class SimProgram : public ::testing::TestWithParam<int> {};

TEST_P(SimProgram, ServesUntilTheSignalAndExitsCleanly) {
    const int port = kFirstPort + (GetParam() == SIGTERM ? 0 : 1);
    ChildProcess child(kProgram, {"--port", std::to_string(port), "--status", "GET /status=503",
                                  "--drop", "GET /state", "--samples-per-second", "1000"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLines(1, 10s));

    const auto health = simRequest(port, "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const auto status = simRequest(port, "GET", "/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 503);
    EXPECT_EQ(simRequest(port, "GET", "/state").error(), httplib::Error::Read);

    child.signal(GetParam());
    const ProcessResult result = child.finish(10s);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "listening on 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_THAT(result.err, HasSubstr("GET /health 200"));
    EXPECT_THAT(result.err, HasSubstr("GET /status 503"));
    EXPECT_THAT(result.err, HasSubstr("GET /state dropped"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(SimProgramUsage, BadArgumentsExitWith2AndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--status", "GET /health"}, "METHOD /path=CODE"},
        {{"--delay", "GET /nowhere=10"}, "unknown route"},
        {{"--drop", "GET /state=1"}, "METHOD /path"},
        {{"--port", "0"}, "--port"},
        {{"--bogus"}, "bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ProcessResult result = runProcess(kProgram, c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
}

TEST(SimProgramUsage, HelpNamesEveryOption) {
    const ProcessResult help = runProcess(kProgram, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--port", "--status", "--delay", "--drop", "--samples-per-second",
                               "--audio-disabled", "--last-error"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
}

TEST(SimProgramUsage, ABusyPortIsAFailureNotAUsageError) {
    const int port = kFirstPort + 2;
    ChildProcess first(kProgram, {"--port", std::to_string(port)});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLines(1, 10s));
    const ProcessResult second = runProcess(kProgram, {"--port", std::to_string(port)});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("cannot start"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(10s).exitCode, 0);
}

}  // namespace
}  // namespace vantrel::test
