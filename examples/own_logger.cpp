// Installs a logger of its own in place of the console logger: every message of the libraries
// (here the VR input's) then goes to standard output, with a prefix, at Debug level and above.
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>

#include <vantrel/common/logger.h>
#include <vantrel/steamvr/input/vr_input.h>

namespace common = vantrel::common;

class PrefixLogger : public common::ILogger {
public:
    // Any thread may log (the level-meter worker, for one): one line at a time.
    void log(common::LogLevel level, std::string_view message) override {
        if (!common::shouldLog(*this, level)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << "example " << common::levelName(level) << ": " << message << std::endl;
    }
    void setMinLevel(common::LogLevel level) override { minLevel_.store(level); }
    common::LogLevel getMinLevel() const override { return minLevel_.load(); }

private:
    std::mutex mutex_;
    std::atomic<common::LogLevel> minLevel_{common::LogLevel::Debug};
};

int main() {
    common::setLogger(std::make_shared<PrefixLogger>());
    auto input = vantrel::steamvr::createStubVRInput();
    input->initialize();
    input->shutdown();
    common::logInfo("done with ", input->getRuntimeName());
    return 0;
}
