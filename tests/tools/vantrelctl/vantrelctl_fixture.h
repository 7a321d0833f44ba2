// The substitute driver that vantrelctl's tests talk to, in-process on the test program's own
// ports, and the port ranges around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ports.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tools/driver_sim/driver_sim.h"

namespace vantrel::test {

inline constexpr int kSimFirst = kVantrelctlTestPorts;
inline constexpr int kSimLast = kVantrelctlTestPorts + 9;
inline const std::string kSimPorts = std::to_string(kSimFirst) + "-" + std::to_string(kSimLast);
// Nothing listens here.
inline const std::string kDeadPorts =
    std::to_string(kVantrelctlTestPorts + 90) + "-" + std::to_string(kVantrelctlTestPorts + 99);

class VantrelctlTest : public ::testing::Test {
protected:
    void SetUp() override { startSim(); }

    // The sim's training only moves when a test adds samples.
    void startSim(sim::SimOptions options = quietOptions()) {
        sim_.reset();
        options.portStart = kSimFirst;
        options.portEnd = kSimLast;
        sim_ = std::make_unique<sim::DriverSim>(std::move(options));
        ASSERT_TRUE(sim_->start()) << sim_->lastError();
    }
    static sim::SimOptions quietOptions() {
        sim::SimOptions options;
        options.samplesPerSecond = 0;
        return options;
    }

    CtlRun ctl(std::vector<std::string> args, const CtlRunOptions& options = {}) {
        args.insert(args.begin(), {"--ports", kSimPorts});
        return runCtl(args, options);
    }

    std::unique_ptr<sim::DriverSim> sim_;
};

}  // namespace vantrel::test
