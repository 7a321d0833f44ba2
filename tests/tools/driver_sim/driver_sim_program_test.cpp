// vantrel-driver-sim as a person runs it: started as a child process, asked over HTTP, stopped
// by a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ports.h"
#include "tests/tools/driver_sim/sim_client.h"

extern char** environ;

namespace vantrel::test {
namespace {

// The end of this folder's range; the in-process tests take the ports below.
constexpr int kFirstPort = kDriverSimTestPorts + 80;

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output
    std::string errPath;
};

Child spawn(const std::vector<std::string>& args) {
    Child child;
    char errTemplate[] = "/tmp/driver-sim-stderr-XXXXXX";
    const int errFd = ::mkstemp(errTemplate);
    child.errPath = errTemplate;
    int pipeFds[2];
    if (errFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make the child's streams";
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VANTREL_DRIVER_SIM_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(errFd);
    child.out = pipeFds[0];
    return child;
}

// Everything the child writes on stdout until it closes it or `wait` passes.
std::string readOut(const Child& child, std::chrono::milliseconds wait, bool untilLine) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (untilLine && text.find('\n') != std::string::npos) {
            break;
        }
        pollfd p{child.out, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The exit code, or -1 when it did not exit normally within 10 s (it is then killed).
int waitExit(Child& child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            ::close(child.out);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return -1;
}

std::string readErr(const Child& child) {
    std::ifstream in(child.errPath);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(child.errPath.c_str());
    return text.str();
}

class SimProgram : public ::testing::TestWithParam<int> {};

TEST_P(SimProgram, ServesUntilTheSignalAndExitsCleanly) {
    const int port = kFirstPort + (GetParam() == SIGTERM ? 0 : 1);
    Child child = spawn({"--port", std::to_string(port), "--status", "GET /status=503", "--drop",
                         "GET /state", "--samples-per-second", "1000"});
    ASSERT_GT(child.pid, 0);
    const std::string line = readOut(child, std::chrono::seconds(10), true);
    EXPECT_EQ(line, "listening on 127.0.0.1:" + std::to_string(port) + "\n");

    const auto health = simRequest(port, "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const auto status = simRequest(port, "GET", "/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 503);
    EXPECT_EQ(simRequest(port, "GET", "/state").error(), httplib::Error::Read);

    ::kill(child.pid, GetParam());
    EXPECT_EQ(waitExit(child), 0);
    const std::string err = readErr(child);
    EXPECT_NE(err.find("GET /health 200"), std::string::npos) << err;
    EXPECT_NE(err.find("GET /status 503"), std::string::npos) << err;
    EXPECT_NE(err.find("GET /state dropped"), std::string::npos) << err;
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
        Child child = spawn(c.args);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(readOut(child, std::chrono::seconds(10), false), "");
        EXPECT_EQ(waitExit(child), 2);
        const std::string err = readErr(child);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(SimProgramUsage, HelpNamesEveryOption) {
    Child child = spawn({"--help"});
    ASSERT_GT(child.pid, 0);
    const std::string help = readOut(child, std::chrono::seconds(10), false);
    EXPECT_EQ(waitExit(child), 0);
    readErr(child);
    for (const char* option : {"--port", "--status", "--delay", "--drop", "--samples-per-second",
                               "--audio-disabled", "--last-error"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(SimProgramUsage, ABusyPortIsAFailureNotAUsageError) {
    const int port = kFirstPort + 2;
    Child first = spawn({"--port", std::to_string(port)});
    ASSERT_GT(first.pid, 0);
    ASSERT_NE(readOut(first, std::chrono::seconds(10), true), "");
    Child second = spawn({"--port", std::to_string(port)});
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitExit(second), 1);
    EXPECT_NE(readErr(second).find("cannot start"), std::string::npos);
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
    readErr(first);
}

// Sanitizers keep freed memory aside and grow the process by design; figures are meaningful
// only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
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
    const int port = kFirstPort + 3;
    Child child = spawn({"--port", std::to_string(port)});
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(readOut(child, std::chrono::seconds(10), true), "");
    for (int i = 0; i < 50; ++i) {  // settles the worker threads' allocations
        simRequest(port, "GET", "/warm-up/" + std::to_string(i));
    }
    const long hwmBefore = memoryKiB(child.pid, "VmHWM");

    std::vector<std::thread> heads;
    for (int i = 0; i < 8; ++i) {
        heads.emplace_back([port] {
            std::string head = "GET /health HTTP/1.1\r\n";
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
    const long hwmAfterHeads = memoryKiB(child.pid, "VmHWM");

    const long rssBefore = memoryKiB(child.pid, "VmRSS");
    constexpr int kPaths = 2000;  // 16 MB of distinct paths
    for (int i = 0; i < kPaths; ++i) {
        const std::string path = "/" + std::to_string(i) + std::string(8000, 'u');
        ASSERT_EQ(rawExchange(port, "GET " + path + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0),
                  0u)
            << "request " << i;
    }
    const long rssAfterPaths = memoryKiB(child.pid, "VmRSS");

    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(waitExit(child), 0);
    const std::string err = readErr(child);
    ASSERT_GT(hwmBefore, 0);
    EXPECT_LT(hwmAfterHeads - hwmBefore, 40 * 1024) << "peak KiB before " << hwmBefore;
    EXPECT_LT(rssAfterPaths - rssBefore, 6 * 1024) << "KiB before " << rssBefore;
    EXPECT_LT(err.size(), static_cast<std::size_t>(kPaths) * 400) << "log lines hold whole paths";
}

}  // namespace
}  // namespace vantrel::test
