// The driver client starts no thread: while a request waits on a driver that stays silent, the
// process has one thread. The silent driver is a listening socket of this process that only a
// child process serves; the child counts the threads of this process (/proc/PID/task) once the
// request has fully arrived, so the count is taken while the client waits for the reply. The
// same holds with every exchange recorded, which writes its entry in the calling thread.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/http_request.h"
#include "steamvr/driver/recording_format.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/ports.h"
#include "tests/support/set_up.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;

int threadCount(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(dir);
    return count;
}

// The child: accepts one connection, reads the request head, reports the parent's thread
// count through `report`, then closes without answering.
[[noreturn]] void countWhileTheRequestWaits(int listener, int report, pid_t parent) {
    const int client = ::accept(listener, nullptr, nullptr);
    std::string head;
    char buffer[1024];
    while (client >= 0 && head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const int count = head.find("\r\n\r\n") == std::string::npos ? -2 : threadCount(parent);
    const ssize_t written = ::write(report, &count, sizeof count);
    ::close(client);
    ::_exit(written == sizeof count ? 0 : 1);
}

// One request to a silent driver of a child process: the count it took while the request waited.
void countThreadsOfOneRequest(const std::string& recording) {
    const int port = test::takePort();
    const int listener = test::listenOn(port, 4);
    ASSERT_GE(listener, 0) << "cannot bind 127.0.0.1:" << port;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        countWhileTheRequestWaits(listener, report[1], parent);
    }
    ::close(report[1]);

    // The child ends the request when it has counted; the time-outs only bound a child that
    // never does, and are generous so that a busy machine's slow child is still waited for.
    const HttpOutcome outcome = sendRequest("127.0.0.1", port, HttpMethod::Get, "/health",
                                            RequestTimeouts{test::kSetUpLimit, test::kSetUpLimit});
    recordOutcome(outcome, "getHealth", "Failed");

    // The child has written before it closed, which ended the request; an empty pipe means it
    // never saw a request and still waits in accept.
    int count = 0;
    pollfd ready{report[0], POLLIN, 0};
    const bool reported = ::poll(&ready, 1, 0) == 1 && ::read(report[0], &count, sizeof count) ==
                                                           static_cast<ssize_t>(sizeof count);
    if (!reported) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::close(listener);

    ASSERT_TRUE(reported) << "the request never reached the silent driver";
    EXPECT_EQ(count, 1) << "threads while the request waited";
    EXPECT_FALSE(outcome.responded);
    EXPECT_EQ(outcome.error, TransportError::Read);
    EXPECT_EQ(threadCount(::getpid()), 1) << "threads after the request";
    if (!recording.empty()) {
        const RecordingRead read = readRecordingFile(recording);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.exchanges.size(), 1u);
    }
}

TEST(DriverClientThreads, ARequestWaitingOnASilentDriverLeavesOneThread) {
    ASSERT_EQ(threadCount(::getpid()), 1) << "the test program is not single-threaded to begin";
    const std::string file =
        (std::filesystem::path(::testing::TempDir()) / "vantrel_driver_threads.har").string();
    for (const std::string& recording : {std::string(), file}) {
        SCOPED_TRACE(recording.empty() ? "not recorded" : "recorded");
        std::filesystem::remove(file);
        recordExchangesTo(recording);
        countThreadsOfOneRequest(recording);
        recordExchangesTo("");
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace vantrel::steamvr
