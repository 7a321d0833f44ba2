// A logger that keeps every message it is given, for tests that check what was logged.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/logger.h"

namespace vantrel::test {

// One accepted message with its level. The text is an owned copy, because the string_view passed
// to log need not outlive that call.
struct LoggedLine {
    common::LogLevel level;
    std::string message;
};

// Collects lines in the order in which log takes the lock, from any number of threads. The level
// is atomic, so reading or changing it needs no lock; the mutex guards only the list.
class RecordingLogger : public common::ILogger {
public:
    void log(common::LogLevel level, std::string_view message) override {
        if (!common::shouldLog(*this, level)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({level, std::string(message)});
    }
    void setMinLevel(common::LogLevel level) override { minLevel_.store(level); }
    common::LogLevel getMinLevel() const override { return minLevel_.load(); }

    // Returns a copy, so a test can walk through it while other threads go on logging.
    std::vector<LoggedLine> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Takes no lock itself: lines() locks the mutex, which is not recursive, and hands back a
    // snapshot to read from.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            out.push_back(line.message);
        }
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::atomic<common::LogLevel> minLevel_{common::LogLevel::Trace};
    std::vector<LoggedLine> lines_;
};

// Installs a recording logger for the lifetime of the guard, then puts the old one back.
class ScopedRecordingLogger {
public:
    // The old logger is fetched before the new one is installed; otherwise the destructor would
    // put back the recorder. Nested guards must end in reverse order, as scopes do, for each to
    // restore the right logger.
    ScopedRecordingLogger()
        : previous_(common::getLogger()), logger_(std::make_shared<RecordingLogger>()) {
        common::setLogger(logger_);
    }
    ~ScopedRecordingLogger() { common::setLogger(previous_); }
    RecordingLogger& operator*() { return *logger_; }
    RecordingLogger* operator->() { return logger_.get(); }

private:
    std::shared_ptr<common::ILogger> previous_;
    std::shared_ptr<RecordingLogger> logger_;
};

}  // namespace vantrel::test
