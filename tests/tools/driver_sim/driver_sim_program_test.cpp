// vantrel-driver-sim as a person runs it: started as a child process, asked over HTTP, stopped
// by a signal.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <filesystem>

#include "steamvr/driver/recording_format.h"
#include "tests/support/child_process.h"
#include "tests/support/ports.h"
#include "tests/support/process_environment.h"
#include "tests/support/set_up.h"
#include "tests/tools/driver_sim/sim_client.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Starts the simulator program as a child process, sends it requests over loopback HTTP, and
// judges it by exit code, standard output and standard error. A serving case takes a port, starts
// the child, waits for the line it prints once it listens, sends its requests, then signals the
// child and collects the result with finish(). The usage cases use runProcess() instead, since
// there the program ends by itself. Recordings for replay are built with recordedGet() and written
// through TempFile, which keeps them on disk until the test ends. The memory case also reads the
// child's figures from /proc while it runs.
const std::string kProgram = VANTREL_DRIVER_SIM_PROGRAM;
const std::string kNotStarted = "set-up failed: the substitute printed no listening line within " +
                                std::to_string(kSetUpLimit.count()) + " s";

// The parameter is the signal to send, so the body runs once for SIGTERM and once for SIGINT.
class SimProgram : public ::testing::TestWithParam<int> {};

// A file in the temporary folder with `text` in it, removed at the end.
class TempFile {
public:
    // The process id keeps parallel runs of this test program apart. Two live objects in one
    // process still need different names, or they would share one file and remove it under each
    // other.
    TempFile(const std::string& name, const std::string& text)
        : path_(
              (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(processId())))
                  .string()) {
        // The stream is a temporary that ends with this statement, so the text is flushed and the
        // file closed before its path goes to a child.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Builds an exchange answered with status 200 and a JSON body. The wait stays 0 unless a test is
// about timing.
steamvr::RecordedExchange recordedGet(const std::string& path, const std::string& reply,
                                      double waitMs = 0.0) {
    steamvr::RecordedExchange exchange;
    exchange.method = "GET";
    exchange.path = path;
    exchange.responded = true;
    exchange.status = 200;
    exchange.responseHeaders = {{"Content-Type", "application/json"}};
    exchange.responseBody = reply;
    exchange.waitMs = waitMs;
    return exchange;
}

TEST_P(SimProgram, ServesUntilTheSignalAndExitsCleanly) {
    const int port = takePort();
    ChildProcess child(kProgram, {"--port", std::to_string(port), "--status", "GET /status=503",
                                  "--drop", "GET /state", "--samples-per-second", "1000"});
    ASSERT_TRUE(child.started());
    // Requests have to wait for this line; sent earlier, they could reach a port on which nothing
    // listens yet.
    ASSERT_TRUE(child.waitForLines(1, kSetUpLimit)) << kNotStarted;

    const auto health = simRequest(port, "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const auto status = simRequest(port, "GET", "/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 503);
    // The failure is in reading, not in connecting: the server takes the connection and closes it
    // without a reply.
    EXPECT_EQ(simRequest(port, "GET", "/state").error(), SimFailure::Read);

    child.signal(GetParam());
    const ProcessResult result = child.finish(10s);
    // The default action of either signal would end the process without a normal exit, so 0 means
    // that the program caught it and shut down in its own way.
    EXPECT_EQ(result.exitCode, 0);
    // Compared whole, so standard output may hold the listening line and nothing else; the request
    // log belongs on standard error.
    EXPECT_EQ(result.out, "listening on 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_THAT(result.err, HasSubstr("GET /health 200"));
    EXPECT_THAT(result.err, HasSubstr("GET /status 503"));
    EXPECT_THAT(result.err, HasSubstr("GET /state dropped"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// Exit code 2 stands for a usage error, apart from 1 for a server that cannot start and 3 for a
// strict replay that strayed.
TEST(SimProgramUsage, BadArgumentsExitWith2AndSayWhy) {
    // Valid JSON with a log but no entries, so the refusal has to come from the structure and not
    // from the JSON parser.
    const TempFile notARecording("vantrel-not-a-recording.har", R"({"log":{}})");
    // A well-formed recording, so the cases that use it are refused for the other option and not
    // for the file.
    const TempFile recording("vantrel-usage-recording.har",
                             steamvr::recordingText({recordedGet("/health", "{}")}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"status without a code", {"--status", "GET /health"}, "METHOD /path=CODE"},
        {"delay of an unknown route", {"--delay", "GET /nowhere=10"}, "unknown route"},
        {"drop with a number", {"--drop", "GET /state=1"}, "METHOD /path"},
        {"port 0", {"--port", "0"}, "--port"},
        {"unknown option", {"--bogus"}, "bogus"},
        {"replay of no file", {"--replay", ""}, "a recording file is needed"},
        {"replay of a missing file", {"--replay", notARecording.path() + "-gone"}, "cannot open"},
        {"replay of a file that is no recording",
         {"--replay", notARecording.path()},
         "no log.entries"},
        {"replay with a driver state",
         {"--replay", recording.path(), "--state", "s.json"},
         "excludes"},
        {"replay with a fault", {"--replay", recording.path(), "--drop", "GET /state"}, "excludes"},
        {"strict without a replay", {"--replay-strict"}, "--replay"},
        {"an unknown timing", {"--replay", recording.path(), "--replay-timing", "fast"}, "fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = runProcess(kProgram, c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
}

TEST(SimProgramUsage, HelpNamesEveryOption) {
    const ProcessResult help = runProcess(kProgram, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The list is kept by hand: a new option is covered once its name is added here.
    for (const char* option : {"--port", "--status", "--delay", "--drop", "--samples-per-second",
                               "--audio-disabled", "--last-error", "--journal", "--state",
                               "--replay", "--replay-strict", "--replay-timing"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
}

TEST(SimProgramUsage, ABusyPortIsAFailureNotAUsageError) {
    const int port = takePort();
    ChildProcess first(kProgram, {"--port", std::to_string(port)});
    ASSERT_TRUE(first.started());
    // The first child must hold the port before the second starts, or the two would race for it.
    ASSERT_TRUE(first.waitForLines(1, kSetUpLimit)) << kNotStarted;
    const ProcessResult second = runProcess(kProgram, {"--port", std::to_string(port)});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("cannot start"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(10s).exitCode, 0);
}

// --replay-strict turns a replay that strayed from its recording into a failing exit, and says
// what strayed; without it the same is said and the exit is clean.
TEST(SimProgramReplay, StrictFailsTheExitWhenTheReplayStrayed) {
    const TempFile recording("vantrel-strict-recording.har",
                             steamvr::recordingText({recordedGet("/health", R"({"ok":true})"),
                                                     recordedGet("/status", R"({"n":1})")}));
    struct Case {
        const char* name;
        bool strict;
        std::vector<std::string> paths;  // requested with GET, in this order
        int exitCode;
        std::vector<std::string> said;  // on standard error
    };
    // Entries are numbered from 1, so /health is entry 1 and /status entry 2. In the last case the
    // one request to /nowhere leaves both entries unplayed: both kinds of straying are reported,
    // yet the exit code stays 0.
    const Case cases[] = {
        {"played as recorded", true, {"/health", "/status"}, 0, {}},
        {"a request without an answer",
         true,
         {"/health", "/status", "/nowhere"},
         3,
         {"1 request(s) had no recorded answer", "  GET /nowhere\n"}},
        {"an exchange never played",
         true,
         {"/health"},
         3,
         {"1 recorded exchange(s) never played", "  entry 2: GET /status -> 200\n"}},
        {"not strict", false, {"/nowhere"}, 0, {"GET /nowhere", "entry 1: GET /health"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = takePort();
        std::vector<std::string> args = {"--replay", recording.path(), "--port",
                                         std::to_string(port)};
        if (c.strict) {
            args.push_back("--replay-strict");
        }
        ChildProcess child(kProgram, args);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForLines(1, kSetUpLimit)) << kNotStarted;
        for (const std::string& path : c.paths) {
            // Checks that a reply came, not its status: /nowhere has no recorded answer and must
            // still get a reply.
            EXPECT_TRUE(simRequest(port, "GET", path)) << path;
        }
        child.signal(SIGTERM);
        const ProcessResult result = child.finish(10s);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, "listening on 127.0.0.1:" + std::to_string(port) + "\n");
        for (const std::string& text : c.said) {
            EXPECT_THAT(result.err, HasSubstr(text));
        }
        // An empty `said` is a check of its own: the program must then say nothing about the
        // replay.
        if (c.said.empty()) {
            EXPECT_THAT(result.err, ::testing::Not(HasSubstr("replay:")));
        }
    }
}

TEST(SimProgramReplay, RecordedTimingWaitsTheRecordedWaitBeforeTheAnswer) {
    constexpr auto kRecordedWait = 400ms;
    const TempFile recording(
        "vantrel-timing-recording.har",
        steamvr::recordingText(
            {recordedGet("/status", R"({"n":1})", static_cast<double>(kRecordedWait.count()))}));
    const int port = takePort();
    ChildProcess child(kProgram, {"--replay", recording.path(), "--port", std::to_string(port),
                                  "--replay-timing", "recorded"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLines(1, kSetUpLimit)) << kNotStarted;

    const auto started = std::chrono::steady_clock::now();
    const auto reply = simRequest(port, "GET", "/status");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"n":1})");
    // A lower bound alone, so a busy machine cannot fail the test.
    EXPECT_GE(took, kRecordedWait);

    child.signal(SIGTERM);
    EXPECT_EQ(child.finish(10s).exitCode, 0);
}

// Sanitizers keep freed memory aside and grow the process by design; figures are meaningful
// only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature call needs its own nested #if, because a preprocessor without that operator
// could not parse it even behind a defined() check.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long memoryKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            // A line such as "VmRSS:    5120 kB" gives 5120: stol skips the blanks and stops at
            // the unit.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Hostile requests cost the program no lasting memory: eight 10 MB heads at once are refused
// without being held (they cost about 156 MB each when they were parsed), and thousands of
// made-up 8 KB paths leave the request counts and the log as small as they were.
TEST(SimProgramMemory, HostileHeadsAndMadeUpPathsLeaveMemoryFlat) {
    if (kSanitized) {
        GTEST_SKIP() << "memory figures are not meaningful under a sanitizer";
    }
    const int port = takePort();
    ChildProcess child(kProgram, {"--port", std::to_string(port)});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLines(1, kSetUpLimit)) << kNotStarted;
    for (int i = 0; i < 50; ++i) {  // settles the worker threads' allocations
        simRequest(port, "GET", "/warm-up/" + std::to_string(i));
        child.pump(0ms);
    }
    // VmHWM holds the highest resident size reached, so a spike during the heads still shows once
    // they are gone. The paths are judged by VmRSS, the current size, because there the question
    // is what stays behind.
    const long hwmBefore = memoryKiB(child.pid(), "VmHWM");

    std::vector<std::thread> heads;
    for (int i = 0; i < 8; ++i) {
        heads.emplace_back([port] {
            std::string head = "GET /health HTTP/1.1\r\n";
            // The head grows by 6 bytes a line and has no blank line at its end, so the server has
            // to refuse it by size while it is still arriving.
            while (head.size() < 10 * 1000 * 1000) {
                head += "X: y\r\n";
            }
            const std::string reply = rawExchange(port, head);
            EXPECT_EQ(reply.rfind("HTTP/1.1 431", 0), 0u) << reply.substr(0, 40);
        });
    }
    for (auto& t : heads) {
        t.join();
    }
    child.pump(0ms);
    const long hwmAfterHeads = memoryKiB(child.pid(), "VmHWM");

    // A new baseline after the heads, so that what they left is not charged to the paths.
    const long rssBefore = memoryKiB(child.pid(), "VmRSS");
    constexpr int kPaths = 2000;  // 16 MB of distinct paths
    for (int i = 0; i < kPaths; ++i) {
        // The number makes each path distinct, so a table keyed by path would grow by about 8 KB
        // with each request.
        const std::string path = "/" + std::to_string(i) + std::string(8000, 'u');
        ASSERT_EQ(rawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n")
                      .rfind("HTTP/1.1 404", 0),
                  0u)
            << "request " << i;
        child.pump(0ms);
    }
    const long rssAfterPaths = memoryKiB(child.pid(), "VmRSS");

    child.signal(SIGTERM);
    const ProcessResult result = child.finish(10s);
    EXPECT_EQ(result.exitCode, 0);
    const std::string& err = result.err;
    // Figures that cannot be read are -1; their difference of 0 would pass the limits below.
    ASSERT_GT(hwmBefore, 0);
    // Eight heads of 10 MB held at once would add about 78,000 KiB, well past this limit of
    // 40,960.
    EXPECT_LT(hwmAfterHeads - hwmBefore, 40 * 1024) << "peak KiB before " << hwmBefore;
    EXPECT_LT(rssAfterPaths - rssBefore, 6 * 1024) << "KiB before " << rssBefore;
    // 2,000 requests at 400 bytes allow 800,000 bytes of log, where whole paths would take over 16
    // million.
    EXPECT_LT(err.size(), static_cast<std::size_t>(kPaths) * 400) << "log lines hold whole paths";
}

}  // namespace
}  // namespace vantrel::test
