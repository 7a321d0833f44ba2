// The substitute driver that vantrelctl's tests talk to, in-process on fresh ports of the test
// program's own, and ports where nothing listens.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ports.h"
#include "tests/tools/vantrelctl/ctl_runner.h"
#include "tools/driver_sim/driver_sim.h"

namespace vantrel::test {

// Fresh ports where nothing listens.
inline std::string deadPorts() {
    return takePorts(10).range();
}

class VantrelctlTest : public ::testing::Test {
protected:
    void SetUp() override { startSim(); }

    // The sim's training only moves when a test adds samples.
    void startSim(sim::SimOptions options = quietOptions()) {
        sim_.reset();
        options.portStart = simPorts_.first;
        options.portEnd = simPorts_.last();
        sim_ = std::make_unique<sim::DriverSim>(std::move(options));
        ASSERT_TRUE(sim_->start()) << sim_->lastError();
    }
    static sim::SimOptions quietOptions() {
        sim::SimOptions options;
        options.samplesPerSecond = 0;
        return options;
    }

    CtlRun ctl(std::vector<std::string> args, const CtlRunOptions& options = {}) {
        args.insert(args.begin(), {"--ports", simPorts_.range()});
        return runCtl(args, options);
    }

    const Ports simPorts_ = takePorts(3);
    std::unique_ptr<sim::DriverSim> sim_;
};

}  // namespace vantrel::test
