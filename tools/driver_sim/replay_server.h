// The substitute in replay: a loopback server that answers every request from a recording
// (replay_script.h says which answer), with the recorded status, reason phrase, content type
// and body, and a 500 naming the closest recorded request when there is none.
//
// In a test:
//     std::string error;
//     auto script = vantrel::sim::ReplayScript::create(exchanges, error);
//     vantrel::sim::ReplayServer replay(std::move(*script), {myTestPort});
//     ASSERT_TRUE(replay.start()) << replay.lastError();
//     ... requests to 127.0.0.1:replay.port() ...
//     EXPECT_TRUE(replay.leftovers().clean());
// Every member may be called from any thread while the server serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tools/driver_sim/driver_sim.h"
#include "tools/driver_sim/loopback_server.h"
#include "tools/driver_sim/replay_script.h"

namespace vantrel::sim {

enum class ReplayTiming : std::int32_t {
    None = 0,      // answer at once
    Recorded = 1,  // wait the recorded wait time (HAR "timings.wait") before each answer
};

// The longest recorded wait kept before an answer; longer ones are cut to it.
constexpr std::chrono::milliseconds kMaxReplayWait{60000};

struct ReplaySetup {
    int port = 0;  // 0: the first free port of portStart..portEnd
    int portStart = kDriverPortFirst;
    int portEnd = kDriverPortLast;
    ReplayTiming timing = ReplayTiming::None;
    // Called on a server thread for each request; must be thread-safe. May be empty.
    std::function<void(const HttpLogEntry&)> requestLog;
};

class ReplayServer {
public:
    ReplayServer(ReplayScript script, ReplaySetup setup);
    ~ReplayServer();  // stops
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    // Binds 127.0.0.1 and serves on background threads. False, with lastError(), when no port
    // can be bound or it already serves.
    bool start();
    // Stops serving: waits end, unanswered requests get no reply. Idempotent.
    void stop();
    int port() const;  // 0 until started
    std::string lastError() const;
    ReplayLeftovers leftovers() const;
    // A recorded exchange, numbered as ReplayLeftovers and ReplayAnswer number them.
    const steamvr::RecordedExchange& exchange(std::size_t entry) const;

private:
    HttpReply handle(const HttpRequest& request, IHttpConnection& connection);
    HttpReply unmatchedReply(const HttpRequest& request, const ReplayAnswer& answer) const;

    const ReplaySetup setup_;
    std::mutex lifecycle_;  // start and stop
    std::unique_ptr<LoopbackServer> server_;

    mutable std::mutex mutex_;  // everything below
    ReplayScript script_;
    int port_ = 0;
    std::string lastError_;
};

}  // namespace vantrel::sim
