// What one trigger costs through the client against the substitute driver, beside a bare socket
// sending the same POST on a fresh connection; and a scan that meets ten refused ports first.
// BM_DebugTriggerRecorded is the trigger with every exchange recorded to a file (VANTREL_RECORD
// or vantrelctl --record), the file growing through the run as in real use.
// The machine is shared and noisy: compare medians of interleaved repetitions, e.g.
//   driver_api_bench --benchmark_repetitions=30 --benchmark_enable_random_interleaving=true
//                    --benchmark_report_aggregates_only=true
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/logger.h"
#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/exchange_recording.h"
#include "steamvr/driver/recording_file.h"
#include "steamvr/driver/recording_format.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/ports.h"
#include "tools/driver_sim/driver_sim.h"

namespace {

using namespace vantrel;

const int kTriggerPort = test::takePort();
const int kScanFirst = test::takePorts(11).first;  // ten refused ports, then the driver
const int kScanDriver = kScanFirst + 10;

// The scan logs each connect at Info; keep the benchmark output readable.
void quietLogs() {
    common::getLogger()->setMinLevel(common::LogLevel::Error);
}

sim::DriverSim& simOn(int port) {
    static std::unique_ptr<sim::DriverSim> sims[2];
    auto& slot = sims[port == kTriggerPort ? 0 : 1];
    if (!slot) {
        sim::SimOptions options;
        options.port = port;
        slot = std::make_unique<sim::DriverSim>(options);
        if (!slot->start()) {
            std::fprintf(stderr, "cannot start the substitute on %d: %s\n", port,
                         slot->lastError().c_str());
            std::exit(1);
        }
    }
    return *slot;
}

// Set-up, not measured: a slow first answer (under valgrind, say) is tried again.
bool connectForTriggers(steamvr::DriverApi& api) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (api.connect() == steamvr::ConnectResult::Ok) {
            return true;
        }
    }
    return false;
}

void runTriggers(benchmark::State& state, steamvr::DriverApi& api) {
    for (auto _ : state) {
        if (api.debugTrigger() != steamvr::TriggerResult::Ok) {
            state.SkipWithError("trigger failed");
            break;
        }
    }
}

void BM_DebugTriggerConnected(benchmark::State& state) {
    quietLogs();
    simOn(kTriggerPort);
    steamvr::DriverApi api("127.0.0.1", kTriggerPort, kTriggerPort);
    if (!connectForTriggers(api)) {
        state.SkipWithError("connect failed");
        return;
    }
    runTriggers(state, api);
}
BENCHMARK(BM_DebugTriggerConnected)->Unit(benchmark::kMicrosecond);

// A fresh recording for each run, in the system's temporary folder; it grows through the run.
void BM_DebugTriggerRecorded(benchmark::State& state) {
    quietLogs();
    simOn(kTriggerPort);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("vantrel-bench-" + std::to_string(kTriggerPort) + ".har");
    std::filesystem::remove(file);
    steamvr::recordExchangesTo(file.string());
    steamvr::DriverApi api("127.0.0.1", kTriggerPort, kTriggerPort);
    if (connectForTriggers(api)) {
        runTriggers(state, api);
    } else {
        state.SkipWithError("connect failed");
    }
    steamvr::recordExchangesTo("");
    state.counters["file_kib"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
    std::filesystem::remove(file);
}
BENCHMARK(BM_DebugTriggerRecorded)->Unit(benchmark::kMicrosecond);

// The two parts of recording one exchange on their own: its entry's text, and adding that text
// to a recording that grows through the run.
steamvr::RecordedExchange triggerExchange() {
    steamvr::RecordedExchange exchange;
    exchange.startedDateTime = "2026-12-18T01:02:03.456Z";
    exchange.method = "POST";
    exchange.port = kTriggerPort;
    exchange.path = "/debug/trigger";
    exchange.requestHeaders = {{"Host", "127.0.0.1:" + std::to_string(kTriggerPort)},
                               {"Content-Type", "application/json"},
                               {"Content-Length", "0"},
                               {"Connection", "close"}};
    exchange.responded = true;
    exchange.status = 200;
    exchange.statusText = "OK";
    exchange.responseHeaders = {
        {"Connection", "close"}, {"Content-Length", "36"}, {"Content-Type", "application/json"}};
    exchange.responseBody = R"({"ok":true,"triggered_at_ms":123456})";
    exchange.sendMs = 0.002;
    exchange.waitMs = 0.364;
    exchange.receiveMs = 0.032;
    exchange.operation = "debugTrigger";
    exchange.outcome = "Ok";
    return exchange;
}

void BM_RecordingEntryText(benchmark::State& state) {
    const steamvr::RecordedExchange exchange = triggerExchange();
    for (auto _ : state) {
        benchmark::DoNotOptimize(steamvr::recordingEntryText(exchange));
    }
}
BENCHMARK(BM_RecordingEntryText)->Unit(benchmark::kMicrosecond);

void BM_RecordingFileAppend(benchmark::State& state) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("vantrel-bench-append-" + std::to_string(kTriggerPort) + ".har");
    std::filesystem::remove(file);
    std::string error;
    steamvr::RecordingFile recording(steamvr::openSharedFile(file.string(), error));
    const std::string entry = steamvr::recordingEntryText(triggerExchange());
    for (auto _ : state) {
        if (!recording.append(entry, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_RecordingFileAppend)->Unit(benchmark::kMicrosecond);

// The same exchange with nothing but a socket: connect, write the request, read to the end.
bool barePost(int port) {
    const int fd = test::connectToLoopback(port);
    if (fd < 0) {
        return false;
    }
    const std::string request =
        "POST /debug/trigger HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return false;
    }
    char buffer[4096];
    std::string reply;
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0;
}

void BM_BareSocketPost(benchmark::State& state) {
    simOn(kTriggerPort);
    for (auto _ : state) {
        if (!barePost(kTriggerPort)) {
            state.SkipWithError("bare POST failed");
            break;
        }
    }
}
BENCHMARK(BM_BareSocketPost)->Unit(benchmark::kMicrosecond);

// The bare POST with the system calls the HTTP library makes for one exchange, none of its
// other work: a non-blocking connect that is waited for and checked, the socket made blocking
// again with receive and send time-outs, a wait before the write and before the read, one read
// that stops at the end of the reply's JSON body (as the library stops at its length), and a
// shutdown before the close.
// What it costs beyond BM_BareSocketPost is the library's way with the socket; what
// BM_DebugTriggerConnected costs beyond it is work in user space.
bool librarySyscallsPost(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd wait{fd, POLLIN | POLLOUT, 0};
    ::poll(&wait, 1, 250);
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval readTimeout{0, 250000};
    const timeval writeTimeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof writeTimeout);
    wait = {fd, POLLOUT, 0};
    ::poll(&wait, 1, 5000);
    const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(request.size());
    char buffer[4096];
    std::string reply;
    while (sent && error == 0 && (reply.empty() || reply.back() != '}')) {
        wait = {fd, POLLIN, 0};
        ::poll(&wait, 1, 250);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0;
}

void BM_BareSocketPostLibrarySyscalls(benchmark::State& state) {
    simOn(kTriggerPort);
    const std::string request =
        "POST /debug/trigger HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kTriggerPort) +
        "\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        if (!librarySyscallsPost(kTriggerPort, request)) {
            state.SkipWithError("bare POST failed");
            break;
        }
    }
}
BENCHMARK(BM_BareSocketPostLibrarySyscalls)->Unit(benchmark::kMicrosecond);

void BM_ConnectAfterTenRefusedPorts(benchmark::State& state) {
    quietLogs();
    simOn(kScanDriver);
    steamvr::DriverApi api("127.0.0.1", kScanFirst, kScanDriver);
    for (auto _ : state) {
        if (api.connect() != steamvr::ConnectResult::Ok) {
            state.SkipWithError("connect failed");
            break;
        }
        state.PauseTiming();
        api.disconnect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConnectAfterTenRefusedPorts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
