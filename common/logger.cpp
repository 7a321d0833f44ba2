#include "common/logger.h"

#include "common/time_text.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

namespace vantrel::common {
namespace {

// One lock for every console logger of the process: whole lines, never fragments. It is made on
// first use and never destroyed, so that objects with static storage made before the first line
// (the button-test tool's state record) may still log from their destructors at exit.
std::mutex& consoleMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

// Installed during static initialisation so that components may log from their constructors.
// Read and replaced only through std::atomic_load / std::atomic_store.
std::shared_ptr<ILogger> g_logger = std::make_shared<ConsoleLogger>();

}  // namespace

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return "TRACE";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Fatal:
            return "FATAL";
    }
    return "UNKNOWN";
}

std::string formatLogLine(std::chrono::system_clock::time_point when, LogLevel level,
                          std::string_view message) {
    using namespace std::chrono;
    const std::tm parts = localTime(when);
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] [", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, static_cast<int>(millis < 0 ? millis + 1000 : millis));
    std::string line = stamp;
    line += levelName(level);
    line += "] ";
    line.append(message.data(), message.size());
    return line;
}

void ConsoleLogger::log(LogLevel level, std::string_view message) {
    // The threshold is tested before the lock, so that dropped messages never wait for it.
    if (!shouldLog(*this, level)) {
        return;
    }
    std::lock_guard<std::mutex> lock(consoleMutex());
    // The clock is read under the lock so that lines appear in the order of their times.
    std::cerr << formatLogLine(std::chrono::system_clock::now(), level, message) << std::endl;
}

void setLogger(std::shared_ptr<ILogger> logger) {
    if (logger) {
        std::atomic_store(&g_logger, std::move(logger));
    }
}

std::shared_ptr<ILogger> getLogger() {
    return std::atomic_load(&g_logger);
}

void logMessage(LogLevel level, std::string_view message) {
    if (const std::shared_ptr<ILogger> logger = getLogger()) {
        logger->log(level, message);
    }
}

bool logEnabled(LogLevel level) {
    const std::shared_ptr<ILogger> logger = getLogger();
    return logger && shouldLog(*logger, level);
}

}  // namespace vantrel::common
