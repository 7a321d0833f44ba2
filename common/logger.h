// Process-wide console logger: timestamped, level-tagged lines on stderr.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace vantrel::common {

enum class LogLevel : std::int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Fatal = 5,
};

// Printed name of a level; any value outside 0..5 is "UNKNOWN".
const char* levelName(LogLevel level);

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void log(LogLevel level, std::string_view message) = 0;
    virtual void setMinLevel(LogLevel level) = 0;
    virtual LogLevel getMinLevel() const = 0;
};

// The one level check of every logger, as its log() makes it: whether a message at `level`
// reaches `logger`'s threshold. Levels compare as their numbers, so a value outside the named
// ones still has a place.
inline bool shouldLog(const ILogger& logger, LogLevel level) {
    return static_cast<std::int32_t>(level) >= static_cast<std::int32_t>(logger.getMinLevel());
}

class ConsoleLogger : public ILogger {
public:
    ConsoleLogger() = default;
    void log(LogLevel level, std::string_view message) override;
    void setMinLevel(LogLevel level) override { minLevel.store(level, std::memory_order_relaxed); }
    LogLevel getMinLevel() const override { return minLevel.load(std::memory_order_relaxed); }

private:
    // Atomic so that another thread may move the threshold while this one logs.
    std::atomic<LogLevel> minLevel{LogLevel::Info};
};

// One finished console line (without the line end) for a message written at `when`,
// in local time of day with milliseconds.
std::string formatLogLine(std::chrono::system_clock::time_point when, LogLevel level,
                          std::string_view message);

// The global logger. Installing, reading and logging through it are safe from any thread: a
// caller logs through its own copy of the handle, so a logger replaced meanwhile lives on
// until that call returns. An empty handle is ignored and the current logger stays installed.
void setLogger(std::shared_ptr<ILogger> logger);
std::shared_ptr<ILogger> getLogger();
// Hands the message to the installed logger (the handle read once); nothing when none is.
void logMessage(LogLevel level, std::string_view message);
// Whether the installed logger's threshold lets a message at `level` through; false when none
// is installed. For a caller that wants to skip costly work of its own; logAt does not ask.
bool logEnabled(LogLevel level);

// Always builds the whole message and hands it to logMessage: the level test is the logger's
// own, inside its log(), so that a logger that keeps more than its getMinLevel() says still
// gets every line. A dropped line costs its formatting (bench/logger_bench: about 0.3 us).
template <typename... Parts>
void logAt(LogLevel level, const Parts&... parts) {
    std::ostringstream stream;
    (stream << ... << parts);
    logMessage(level, stream.str());
}

template <typename... Parts>
void logDebug(const Parts&... parts) {
    logAt(LogLevel::Debug, parts...);
}
template <typename... Parts>
void logInfo(const Parts&... parts) {
    logAt(LogLevel::Info, parts...);
}
template <typename... Parts>
void logWarn(const Parts&... parts) {
    logAt(LogLevel::Warn, parts...);
}
template <typename... Parts>
void logError(const Parts&... parts) {
    logAt(LogLevel::Error, parts...);
}

}  // namespace vantrel::common
