// vantrelctl doctor against real loopback servers: the substitute driver in each state it can
// report, a foreign web server, a port that accepts and never answers, one that neither accepts
// nor refuses, a program that answers /health like the driver, and nothing at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/canned_server.h"
#include "tests/support/fault_server.h"
#include "tests/support/ports.h"
#include "tests/support/set_up.h"
#include "tests/tools/driver_sim/sim_client.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/driver_sim/initial_state.h"
#include "tools/vantrelctl/doctor.h"

namespace vantrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What listens on one port of a scenario's range.
enum class Occupant { Nothing, Driver, Foreign, Silent, Impostor, Backlog };

// The servers of one scenario, on fresh consecutive ports.
class ScenarioPorts {
public:
    // Port i of the range gets occupant i. The options are a copy because start() writes the
    // driver's port into them. An ASSERT that fails in start() leaves only that call: the failure
    // is recorded, and the constructor goes on with the next port.
    ScenarioPorts(const std::vector<Occupant>& occupants, sim::SimOptions options)
        : ports_(takePorts(static_cast<int>(occupants.size()))) {
        for (std::size_t i = 0; i < occupants.size(); ++i) {
            start(occupants[i], ports_[static_cast<int>(i)], options);
        }
    }
    int first() const { return ports_.first; }
    std::string ports() const { return ports_.range(); }
    // Null when no occupant is a Driver, so callers check it first. The pointer stays valid only
    // as long as this object.
    sim::DriverSim* driver() { return sim_.get(); }

private:
    // A void function of its own, because googletest's ASSERT macros return without a value and so
    // cannot stand in a constructor.
    void start(Occupant occupant, int port, sim::SimOptions& options) {
        switch (occupant) {
            case Occupant::Nothing:
                return;
            case Occupant::Driver:
                options.port = port;
                // There is one slot for the substitute: a scenario may name Driver once, as a
                // second one would replace the first.
                sim_ = std::make_unique<sim::DriverSim>(options);
                ASSERT_TRUE(sim_->start()) << sim_->lastError();
                // Its first answer is set-up: the doctor's scan gives a port only 100 ms.
                ASSERT_TRUE(
                    retrySetUp("the substitute's first answer on port " + std::to_string(port),
                               [port] { return bool(simRequest(port, "GET", "/health")); }));
                return;
            case Occupant::Foreign:
            case Occupant::Impostor: {
                auto server = std::make_unique<CannedServer>(port);
                ASSERT_TRUE(server->running()) << port;
                // Both answer GET /health and differ in the reply. The foreign server's 404 shows
                // at once that it is not the driver; the impostor's 200 with a JSON object looks
                // like success, and only the missing driver fields give it away.
                server->reply("GET", "/health",
                              occupant == Occupant::Foreign
                                  ? CannedReply{404, "<html>Not Found</html>", 0ms, "nginx/1.22"}
                                  : CannedReply{200, R"({"status":"ok"})", 0ms, ""});
                canned_.push_back(std::move(server));
                return;
            }
            case Occupant::Silent:
            case Occupant::Backlog:
                // Silent completes the connection and then sends nothing; Backlog does not even
                // let the connection complete. The doctor must report them differently, as
                // no_answer and no_connection.
                faulty_.push_back(std::make_unique<FaultServer>(port, occupant == Occupant::Silent
                                                                          ? Fault::NeverAnswer
                                                                          : Fault::ConnectTimeout));
                ASSERT_TRUE(faulty_.back()->ready()) << port;
                return;
        }
    }

    // Members are destroyed in reverse order, so the servers are gone before ports_ is.
    Ports ports_;
    std::unique_ptr<sim::DriverSim> sim_;
    std::vector<std::unique_ptr<CannedServer>> canned_;
    std::vector<std::unique_ptr<FaultServer>> faulty_;
};

// EXPECT and not ASSERT, because a function that returns a value cannot use a fatal assertion. A
// document that is turned down fails the test with its error, and the options are still returned.
sim::SimOptions simOptions(const std::string& stateDocument) {
    sim::SimOptions options;
    options.samplesPerSecond = 0;
    std::string error;
    EXPECT_TRUE(sim::applyStateDocument(stateDocument, options, error)) << error;
    return options;
}

std::vector<json> jsonLines(const CtlRun& run) {
    std::vector<json> lines;
    for (const std::string& line : run.outLines()) {
        // A line that is not JSON makes parse throw, which googletest reports as a failure of the
        // test.
        lines.push_back(json::parse(line));
    }
    return lines;
}

// Requests to the routes that change the driver (every PUT and POST).
std::uint64_t changesSent(const sim::DriverSim& sim) {
    std::uint64_t count = 0;
    for (const std::string& route : sim::routeNames()) {
        // A route name is the method, a space and the path: "POST /training/start" splits at index
        // 4 into "POST" and "/training/start".
        const auto space = route.find(' ');
        if (route.compare(0, space, "GET") != 0) {
            count += sim.requestCount(route.substr(0, space), route.substr(space + 1));
        }
    }
    return count;
}

// One row of the table below. The list portFindings needs as many entries as ports, since both are
// read with the same index. The state is parsed for every row but matters only where a Driver is
// among the ports.
struct Scenario {
    const char* name;
    std::vector<Occupant> ports;
    const char* state;                               // the substitute's starting state
    // Null where the starting state is enough. It runs after the substitute has answered and
    // before the doctor starts.
    std::function<void(sim::DriverSim&)> meanwhile;  // changes to the running substitute
    std::vector<std::string> portFindings;           // one per port, in order
    std::vector<std::string> problems;               // findings of severity problem, in order
    std::vector<std::string> warnings;               // findings of severity warning, in order
    const char* verdict;
    const char* verdictText;  // part of the verdict's text
};

// Each row runs the doctor once against its own servers and checks the exit code, the finding for
// each port, the problems and warnings in order, and the verdict. The pairs of rows with the same
// servers in another order show that position counts: an impostor below the driver is a problem,
// one above it only a warning.
TEST(Doctor, TellsEachCauseApartAndNamesTheMostLikelyOne) {
    using O = Occupant;
    const std::vector<Scenario> scenarios = {
        {"a foreign server below the driver",
         {O::Foreign, O::Driver, O::Nothing},
         "{}",
         nullptr,
         {"foreign", "driver", "refused"},
         {},
         {},
         "driver_ok",
         "driver OK on port "},
        {"nothing at all",
         {O::Nothing, O::Nothing, O::Nothing},
         "{}",
         nullptr,
         {"refused", "refused", "refused"},
         {},
         {},
         "no_driver",
         "is SteamVR running, and the add-on enabled in SteamVR's settings?"},
        {"a port that accepts and never answers",
         {O::Nothing, O::Silent, O::Nothing},
         "{}",
         nullptr,
         {"refused", "no_answer", "refused"},
         {},
         {"no_answer"},
         "ports_hang",
         "accepts connections but never answers"},
        {"loopback ports that neither accept nor refuse in time are not held for sure",
         {O::Backlog, O::Backlog},
         "{}",
         nullptr,
         {"no_connection", "no_connection"},
         {},
         {"no_connection", "no_connection"},
         "no_driver",
         "is SteamVR running"},
        {"other programs on every port",
         {O::Foreign, O::Silent},
         "{}",
         nullptr,
         {"foreign", "no_answer"},
         {},
         {"no_answer"},
         "ports_taken",
         "the driver has no port left"},
        {"a program answering /health before the driver",
         {O::Impostor, O::Driver},
         "{}",
         nullptr,
         {"impostor", "driver"},
         {"impostor"},
         {},
         "impostor_first",
         "clients connect there instead of the driver"},
        {"the same program after the driver",
         {O::Driver, O::Impostor},
         "{}",
         nullptr,
         {"driver", "impostor"},
         {},
         {"impostor"},
         "driver_ok",
         "driver OK"},
        {"SteamVR not running",
         {O::Driver},
         R"({"steamvr_running": false})",
         nullptr,
         {"driver"},
         {"steamvr"},
         {},
         "steamvr_not_running",
         "SteamVR is not running: start SteamVR"},
        {"the audio device missing",
         {O::Nothing, O::Driver},
         R"({"audio_device_id": "usb-mic", "audio_device_state": "missing"})",
         nullptr,
         {"refused", "driver"},
         {"audio_device"},
         {},
         "audio_device",
         "audio device usb-mic: missing: plug the device in"},
        {"a device the driver does not list",
         {O::Driver},
         R"({"audio_device_id": "usb-mic", "devices": [{"id": "other"}]})",
         nullptr,
         {"driver"},
         {},
         {"audio_device"},
         "driver_ok",
         "driver OK"},
        {"a last error set while it runs",
         {O::Driver},
         "{}",
         [](sim::DriverSim& sim) { sim.setDriverLastError("capture device lost"); },
         {"driver"},
         {"last_error"},
         {},
         "driver_error",
         "the driver reports an error (last error: capture device lost)"},
        {"audio input disabled",
         {O::Driver},
         R"({"driver_audio_enabled": false})",
         nullptr,
         {"driver"},
         {"audio_input", "audio_device"},
         {},
         "audio_disabled",
         "audio input is disabled in the driver"},
        {"several problems at once: the most fundamental wins",
         {O::Driver},
         R"({"steamvr_running": false, "driver_loaded": false, "last_error": "x"})",
         nullptr,
         {"driver"},
         {"steamvr", "driver_loaded", "last_error"},
         {},
         "steamvr_not_running",
         "SteamVR is not running"},
        {"GET /status failing",
         {O::Driver},
         "{}",
         [](sim::DriverSim& sim) { sim.setStatusFault("GET", "/status", 503); },
         {"driver"},
         {"status"},
         {},
         "status_failed",
         "does not report healthy (GET /status failed)"},
        {"a state that cannot be read",
         {O::Driver},
         "{}",
         [](sim::DriverSim& sim) { sim.setStatusFault("GET", "/state", 500); },
         {"driver"},
         {"read_failed"},
         {},
         "read_failed",
         "answers, but GET /state failed"},
        {"a training run is no fault",
         {O::Driver},
         "{}",
         [](sim::DriverSim& sim) {
             // This POST is the scenario's own. It raises the count of changes, which is why the
             // loop takes its first reading after this function has run.
             EXPECT_EQ(simRequest(sim.port(), "POST", "/training/start")->status, 200);
         },
         {"driver"},
         {},
         {"training"},
         "driver_ok",
         "driver OK"},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        ScenarioPorts range(s.ports, simOptions(s.state));
        // Calling an empty std::function would throw, and a range without a Driver has nothing to
        // change.
        if (s.meanwhile && range.driver()) {
            s.meanwhile(*range.driver());
        }
        // Read after the scenario's own changes and before the doctor runs, so that any difference
        // afterwards comes from the doctor.
        const std::uint64_t changesBefore = range.driver() ? changesSent(*range.driver()) : 0;
        const CtlRun run = runCtl({"--ports", range.ports(), "--json", "doctor"});
        // Only driver_ok gives exit code 0. Warnings do not change it: the row with a training run
        // has one and still expects 0.
        const bool healthy = std::string(s.verdict) == "driver_ok";
        EXPECT_EQ(run.code, healthy ? 0 : 1) << run.out << run.err;

        const std::vector<json> lines = jsonLines(run);
        // One finding per port comes first, then those about the driver's state, then the verdict.
        // Fatal, because the loop below indexes lines without a check of its own.
        ASSERT_GE(lines.size(), s.ports.size() + 1) << run.out;
        for (std::size_t i = 0; i < s.ports.size(); ++i) {
            EXPECT_EQ(lines[i]["finding"], s.portFindings[i]) << lines[i].dump();
            // The ports are consecutive, so finding i belongs to first() + i; this also holds the
            // doctor to reporting them in ascending order.
            EXPECT_EQ(lines[i]["port"], range.first() + static_cast<int>(i));
        }
        std::vector<std::string> problems;
        std::vector<std::string> warnings;
        // Stops before the last line, which is the verdict and not a finding. Written as i + 1 <
        // size because size() - 1 would wrap around on an empty list.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string severity = lines[i]["severity"];
            (severity == "problem" ? problems : warnings).push_back(lines[i]["finding"]);
            // Whatever is not a problem was put into warnings above, so a finding of another
            // severity is taken out again. For an info finding such as "refused" the push and the
            // pop cancel out, and earlier warnings stay.
            if (severity != "problem" && severity != "warning") {
                warnings.pop_back();
            }
        }
        EXPECT_EQ(problems, s.problems) << run.out;
        EXPECT_EQ(warnings, s.warnings) << run.out;
        const json& verdict = lines.back();
        EXPECT_EQ(verdict["verdict"], std::string(s.verdict)) << verdict.dump();
        EXPECT_EQ(verdict["healthy"], healthy);
        // Only a part is compared, since some texts end in a port number that changes from run to
        // run.
        EXPECT_NE(verdict["text"].get<std::string>().find(s.verdictText), std::string::npos)
            << verdict.dump();
        if (range.driver()) {
            // A diagnosis must not alter what it looks at, so no PUT or POST may be added,
            // whatever the verdict.
            EXPECT_EQ(changesSent(*range.driver()), changesBefore) << "GET requests only";
        }
    }
}

// Calls classifyPort directly with hand-made probes, so replies that no server above gives can be
// checked without a network or any waiting.
TEST(Doctor, ClassifiesEachKindOfAnswerToTheProbe) {
    using steamvr::ProbeOutcome;
    // For outcomes without a reply; status, body and server keep their defaults.
    const auto noReply = [](ProbeOutcome outcome) {
        steamvr::PortProbe probe;
        probe.outcome = outcome;
        return probe;
    };
    const auto reply = [](int status, const std::string& body, const std::string& server = "") {
        steamvr::PortProbe probe;
        probe.outcome = ProbeOutcome::Replied;
        probe.status = status;
        probe.body = body;
        probe.server = server;
        return probe;
    };
    // Neighbouring literals are joined, so this is one JSON object with all four fields the
    // classification looks for.
    const std::string full = R"({"driver_detection_active":true,"driver_training_active":false,)"
                             R"("driver_audio_enabled":true,"driver_version":"1.4.2"})";
    // The text is compared as a prefix and the advice as a part, so an empty advice matches
    // anything and checks nothing.
    struct Case {
        steamvr::PortProbe probe;
        ctl::FindingKind kind;
        ctl::Severity severity;
        std::string text;
        std::string advice;  // a part of it
        bool isDriver;
        // Last and with a default, so that only the rows about another host need to give it.
        std::string host = "127.0.0.1";
    };
    using K = ctl::FindingKind;
    using S = ctl::Severity;
    // The version decides who is the driver: {"driver_version":"0.9"} alone is accepted with a
    // warning about the three missing fields, while the number 3 in its place makes the reply
    // unreadable and the program an impostor. The three NoConnection rows differ only in host: the
    // two loopback names get the same text, the other address gets the advice about a firewall.
    const std::vector<Case> cases = {
        {noReply(ProbeOutcome::Refused), K::Refused, S::Info, "refused", "nothing listens", false},
        // No firewall stands between a client and a loopback port.
        {noReply(ProbeOutcome::NoConnection), K::NoConnection, S::Warning,
         "neither accepted nor refused within 100 ms", "slow to refuse", false},
        {noReply(ProbeOutcome::NoConnection), K::NoConnection, S::Warning,
         "neither accepted nor refused within 100 ms", "too busy to accept", false, "localhost"},
        {noReply(ProbeOutcome::NoConnection), K::NoConnection, S::Warning,
         "no connection within 100 ms", "firewall", false, "192.0.2.7"},
        {noReply(ProbeOutcome::NoReply), K::NoAnswer, S::Warning,
         "connects, but no answer within 100 + 100 ms", "hung program", false},
        {reply(503, "", "Apache"), K::Foreign, S::Info, "HTTP 503 from Apache",
         "a failing program holds this port", false},
        {reply(301, ""), K::Foreign, S::Info, "HTTP 301", "another program holds this port", false},
        {reply(200, "<html></html>"), K::Impostor, S::Problem, "HTTP 200, not a JSON object",
         "clients take it for the driver", false},
        {reply(200, "[1]"), K::Impostor, S::Problem, "HTTP 200, not a JSON object", "", false},
        {reply(200, R"({"status":"ok"})", "Jetty"), K::Impostor, S::Problem,
         "HTTP 200 from Jetty, the reply lacks driver_detection_active, "
         "driver_training_active, driver_audio_enabled, driver_version",
         "", false},
        {reply(200, R"({"driver_version":3})"), K::Impostor, S::Problem,
         "HTTP 200, unreadable: ", "", false},
        {reply(200, R"({"driver_version":"0.9"})"), K::Driver, S::Warning, "Vantrel driver 0.9",
         "its reply lacks driver_detection_active, driver_training_active, "
         "driver_audio_enabled: an older driver?",
         true},
        {reply(200, full), K::Driver, S::Ok, "Vantrel driver 1.4.2", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // New for each case, so the health read from one reply cannot make the next look like a
        // driver.
        std::optional<steamvr::DriverHealth> health;
        const ctl::Finding finding = ctl::classifyPort(c.host, 27999, c.probe, &health);
        EXPECT_EQ(finding.kind, c.kind);
        EXPECT_EQ(finding.severity, c.severity);
        EXPECT_EQ(finding.port, 27999);
        // The prefix leaves the end open: after "HTTP 200, unreadable: " comes a detail that this
        // test does not pin down.
        EXPECT_EQ(finding.text.substr(0, c.text.size()), c.text) << finding.text;
        EXPECT_NE(finding.advice.find(c.advice), std::string::npos) << finding.advice;
        // Health is filled in for a driver and left empty for everything else, impostors included.
        EXPECT_EQ(health.has_value(), c.isDriver);
    }
    // The loop checks only that health is present; here its values are compared. Training is the
    // one flag that is false, so mixing it up with either of the others would show.
    std::optional<steamvr::DriverHealth> health;
    ctl::classifyPort("127.0.0.1", 1, reply(200, full), &health);
    // Fatal, because reading an empty optional below would be undefined behaviour.
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->detectionActive);
    EXPECT_FALSE(health->trainingActive);
    EXPECT_TRUE(health->audioEnabled);
}

TEST(Doctor, TextSaysOneLinePerFindingWithTheVerdictLast) {
    ScenarioPorts range({Occupant::Foreign, Occupant::Driver}, simOptions("{}"));
    const int first = range.first();
    const CtlRun text = runCtl({"--ports", range.ports(), "doctor"});
    ASSERT_EQ(text.code, 0) << text.out << text.err;
    const auto lines = text.outLines();
    // Two ports and the verdict make three lines at least; findings about the driver's state may
    // stand between them, so the verdict is taken from the back.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::to_string(first) +
                            ": HTTP 404 from nginx/1.22: another program holds this port");
    EXPECT_EQ(lines[1], std::to_string(first + 1) + ": Vantrel driver 0.1.0-sim");
    EXPECT_EQ(lines.back(), "verdict: driver OK on port " + std::to_string(first + 1));

    // A second scan of the same servers, whose state has not changed, so the number of lines must
    // agree. From here on the name json means this run and hides the type alias.
    const CtlRun json = runCtl({"--ports", range.ports(), "--json", "doctor"});
    EXPECT_EQ(json.outLines().size(), lines.size()) << "the same findings in both forms";
}

TEST(Doctor, TakesAboutOneScanEvenWithPortsThatNeverAnswer) {
    // The driver sits behind both silent ports, so the scan has to get past them before it can
    // find it.
    ScenarioPorts range({Occupant::Silent, Occupant::Silent, Occupant::Nothing, Occupant::Driver},
                        simOptions("{}"));
    // The steady clock is not moved by changes to the system time, which could spoil the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    const CtlRun run = runCtl({"--ports", range.ports(), "doctor"});
    const auto took = std::chrono::steady_clock::now() - started;
    // The silent ports give warnings only, so the verdict is still driver_ok.
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Two silent ports cost the scan's 2 x (100 + 100) ms; the bound only catches a run that
    // waits for far longer time-outs than the client's.
    EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace vantrel::test
