// The substitute Vantrel driver: an HTTP/JSON control server on 127.0.0.1 that answers every
// route the driver control client uses, keeps a plausible driver state, and misbehaves on
// demand (a chosen status, a delay, or a connection closed without a reply).
//
// In a test:
//     vantrel::sim::SimOptions options;
//     options.port = myTestPort;  // from tests/support/ports.h; or leave it 0 and set
//                                 // portStart..portEnd to take the first free port there
//     vantrel::sim::DriverSim sim(options);
//     ASSERT_TRUE(sim.start()) << sim.lastError();
//     ... requests to 127.0.0.1:sim.port() ...
//     EXPECT_EQ(sim.requestCount("POST", "/debug/trigger"), 1u);
// Every member may be called from any thread while the server serves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/driver_sim/driver_model.h"
#include "tools/driver_sim/loopback_server.h"

namespace vantrel::sim {

enum class FaultKind : std::int32_t {
    Status = 0,  // answer with `value` as the status code, leaving the driver state alone
    Delay = 1,   // wait `value` milliseconds before doing anything else
    Drop = 2,    // close the connection without a reply, leaving the driver state alone
};

// One misbehaviour of one route. A route can have one fault of each kind; a delay comes first,
// then a drop or else a status.
struct Fault {
    FaultKind kind = FaultKind::Status;
    std::string method;
    std::string path;
    int value = 0;
};

// Reads a fault as given on the command line: "METHOD /path=CODE" for a status (200..599),
// "METHOD /path=MS" for a delay (0..600000), "METHOD /path" for a drop. The route must be one
// the server answers. Nothing, with `error` set, for anything else.
std::optional<Fault> parseFault(FaultKind kind, const std::string& text, std::string* error);

// Every route the server answers, as "METHOD /path".
std::vector<std::string> routeNames();

// One answered (or dropped) request, for the request log.
using RequestLogEntry = HttpLogEntry;

// The request log's line for an entry: "METHOD /path STATUS" or "METHOD /path dropped (no
// reply)", the path shortened and its control characters masked.
std::string requestLogText(const RequestLogEntry& entry);

// The ports the driver listens on, one of them. The substitute reads this from the driver's
// contract on its own, as it does the routes; a test checks that the client scans the same.
constexpr int kDriverPortFirst = 27015;
constexpr int kDriverPortLast = 27025;

// The driver's starting state (StartState: samplesPerSecond, audioEnabled, lastError, ...) and
// how the server runs.
struct SimOptions : StartState {
    int port = 0;  // 0: the first free port of portStart..portEnd
    int portStart = kDriverPortFirst;
    int portEnd = kDriverPortLast;
    std::vector<Fault> faults;
    // Called on a server thread for each request; must be thread-safe. May be empty.
    std::function<void(const RequestLogEntry&)> requestLog;
};

// The last request that reached a route.
struct RecordedRequest {
    std::string body;
    std::string contentType;
};

class DriverSim {
public:
    explicit DriverSim(SimOptions options = {});
    ~DriverSim();  // stops
    DriverSim(const DriverSim&) = delete;
    DriverSim& operator=(const DriverSim&) = delete;

    // Binds 127.0.0.1 and serves on background threads; requests are accepted once it returns
    // true. False, with lastError(), when no port can be bound or a fault of the options is
    // not valid. After stop() it may be started again; the driver state is kept.
    bool start();
    // Stops serving: in-flight delays end, unanswered requests get no reply. Idempotent.
    void stop();
    int port() const;  // 0 until started
    std::string lastError() const;

    // Faults at run time; false, with lastError(), for an unknown route or a bad value.
    bool addFault(const Fault& fault);
    bool setStatusFault(const std::string& method, const std::string& path, int status);
    bool setDelayFault(const std::string& method, const std::string& path,
                       std::chrono::milliseconds delay);
    bool setDropFault(const std::string& method, const std::string& path);
    void clearFaults();

    // Requests received (counted before any fault acts or the body is read), by route or all.
    // Requests for routes the server does not answer are counted together: requestCount gives 0
    // for such a route, unknownRouteCount all of them.
    std::uint64_t requestCount(const std::string& method, const std::string& path) const;
    std::uint64_t unknownRouteCount() const;
    std::uint64_t totalRequestCount() const;
    std::optional<RecordedRequest> lastRequest(const std::string& method,
                                               const std::string& path) const;

    // The driver state.
    std::uint64_t triggerCount() const;
    std::optional<std::chrono::system_clock::time_point> lastTriggerAt() const;
    std::optional<std::string> driverLastError() const;
    void setDriverLastError(std::optional<std::string> text);
    void setAudioEnabled(bool enabled);
    void setDetectionActive(bool active);
    std::string settingsJson() const;   // the stored configuration document, compact
    std::string trainingState() const;  // "idle", "collecting" or "ready"
    std::uint64_t samplesCollected() const;
    void collectTrainingSamples(std::uint64_t count);     // on top of the pace; up to the target
    std::optional<float> adoptedEnergyThreshold() const;  // from the last confirmed run

private:
    struct RouteFaults {
        std::optional<int> status;
        std::optional<int> delayMs;
        bool drop = false;
    };

    HttpReply handle(const HttpRequest& request, IHttpConnection& connection);

    const SimOptions options_;
    DriverModel model_;
    std::atomic<int> port_{0};

    std::mutex lifecycle_;  // start and stop
    std::unique_ptr<LoopbackServer> server_;
    bool optionFaultsAdded_ = false;

    mutable std::mutex mutex_;  // everything below
    std::string lastError_;
    std::map<std::string, RouteFaults> faults_;
    std::map<std::string, std::uint64_t> counts_;
    std::uint64_t total_ = 0;
    std::map<std::string, RecordedRequest> lastRequests_;
};

}  // namespace vantrel::sim
