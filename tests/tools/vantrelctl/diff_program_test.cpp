// The real vantrelctl program's diff, for what only a process shows: Ctrl-C during a wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "steamvr/driver/recording_format.h"
#include "tests/support/child_process.h"
#include "tests/support/ports.h"
#include "tools/driver_sim/driver_sim.h"

namespace vantrel::test {
namespace {

using ::testing::MatchesRegex;
using namespace std::chrono_literals;

// Two reads of the status a minute apart, the first recorded with another body: the diff
// reports it, then waits.
TEST(DiffProgram, CtrlCDuringAWaitEndsTheRunAsNotShownTheSame) {
    sim::SimOptions options;
    options.port = takePort();
    sim::DriverSim sim(options);
    ASSERT_TRUE(sim.start()) << sim.lastError();
    steamvr::RecordedExchange status;
    status.startedDateTime = "2026-12-18T01:00:00.000Z";
    status.method = "GET";
    status.port = 27015;
    status.path = "/status";
    status.responded = true;
    status.status = 200;
    status.responseBody = R"({"status":"starting"})";
    steamvr::RecordedExchange later = status;
    later.startedDateTime = "2026-12-18T01:01:00.000Z";
    const std::string path = ::testing::TempDir() + "diff_program.har";
    std::ofstream(path, std::ios::binary) << steamvr::recordingText({status, later});

    ChildProcess child(VANTRELCTL_PATH, {"--ports", std::to_string(sim.port()), "diff", path});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLines(1, 10s));
    child.signal(SIGINT);
    const ProcessResult run = child.finish(10s);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out,
              "#1 GET /status: /status changed: \"starting\" -> \"ok\"\n"
              "2 exchanges: 1 compared, 1 drifted, 0 skipped\n");
    EXPECT_THAT(run.err, MatchesRegex("vantrelctl: waiting [56][09][.][0-9] s before #2, as "
                                      "recorded\nvantrelctl: stopped before exchange #2 of 2\n"));
    EXPECT_EQ(sim.requestCount("GET", "/status"), 1u);
}

}  // namespace
}  // namespace vantrel::test
