/*
 * Checks the layout of a log line, the threshold of ConsoleLogger, and the process-wide logger
 * that logInfo and its siblings write to. Console output is caught by exchanging the buffer of
 * std::cerr; messages sent through the global handle are caught by installing a recording logger
 * or an ILogger defined here. The time zone, the buffer of std::cerr and the global logger belong
 * to the whole process. A test that changes one of them has to put it back, because later tests in
 * the same run start from that state.
 */
#include "common/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/process_environment.h"
#include "tests/support/recording_logger.h"

namespace vantrel::common {
namespace {

using namespace std::chrono;

// True when `line` is "[HH:MM:SS.mmm] [LEVEL] message" with digits in every time field.
bool isLogLine(const std::string& line, const std::string& level, const std::string& message) {
    // A pattern as well as a length: a 0 stands for any digit, and the other characters must match
    // exactly.
    const std::string stamp = "[00:00:00.000]";
    // Keeps the indexing below in range, and substr as well, which throws when its start is past
    // the end.
    if (line.size() < stamp.size()) {
        return false;
    }
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = stamp[i] == '0';
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold.
        if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i]) {
            return false;
        }
    }
    // Compares all that remains, so text of another line mixed in or added at the end makes the
    // result false.
    return line.substr(stamp.size()) == " [" + level + "] " + message;
}

// Captures std::cerr for the life of the object.
class CerrCapture {
public:
    CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    // Must happen while buffer_ still exists, or std::cerr would keep a pointer to a destroyed
    // buffer. A destructor's body runs before its members are destroyed, so the order is right.
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    // Declared before old_ because members are initialised in this order and the initialiser of
    // old_ uses this stream.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// Runs the test body with the local time zone set to UTC, so wall-clock fields are predictable.
class UtcZone {
    test::ScopedTimeZone zone_{"UTC"};
};

// Adds the parts to a fixed midnight: 9h, 5min, 3s and 7ms give 09:05:03.007 on that day.
system_clock::time_point utcMidnightPlus(hours h, minutes m, seconds s, milliseconds ms) {
    // 2024-05-01T00:00:00Z
    return system_clock::time_point(seconds(1714521600)) + h + m + s + ms;
}

TEST(LevelName, NamesEveryLevelAndUnknownOutsideTheRange) {
    EXPECT_STREQ(levelName(LogLevel::Trace), "TRACE");
    EXPECT_STREQ(levelName(LogLevel::Debug), "DEBUG");
    EXPECT_STREQ(levelName(LogLevel::Info), "INFO");
    EXPECT_STREQ(levelName(LogLevel::Warn), "WARN");
    EXPECT_STREQ(levelName(LogLevel::Error), "ERROR");
    EXPECT_STREQ(levelName(LogLevel::Fatal), "FATAL");
    // A cast can produce a value that names no level, on either side of the range, and it must
    // still give printable text.
    EXPECT_STREQ(levelName(static_cast<LogLevel>(6)), "UNKNOWN");
    EXPECT_STREQ(levelName(static_cast<LogLevel>(-1)), "UNKNOWN");
}

TEST(FormatLogLine, ZeroPadsEveryField) {
    // The line shows local time, so the expected texts hold only while the zone is fixed.
    UtcZone utc;
    struct Case {
        const char* name;
        system_clock::time_point when;
        const char* expected;
    };
    const Case cases[] = {
        {"single digits", utcMidnightPlus(9h, 5min, 3s, 7ms), "[09:05:03.007] [INFO] hello"},
        {"first second after midnight", utcMidnightPlus(0h, 0min, 0s, 42ms),
         "[00:00:00.042] [INFO] hello"},
        {"late evening", utcMidnightPlus(23h, 59min, 59s, 999ms), "[23:59:59.999] [INFO] hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatLogLine(c.when, LogLevel::Info, "hello"), c.expected);
    }
}

TEST(FormatLogLine, WritesMessageUnchanged) {
    UtcZone utc;
    const auto when = utcMidnightPlus(14h, 3min, 7s, 42ms);
    // An empty message leaves the space after the level in place, and a line break inside a
    // message is not escaped, so one message can cover several lines.
    EXPECT_EQ(formatLogLine(when, LogLevel::Warn, ""), "[14:03:07.042] [WARN] ");
    EXPECT_EQ(formatLogLine(when, LogLevel::Error, "a\nb"), "[14:03:07.042] [ERROR] a\nb");
}

TEST(ConsoleLogger, DefaultThresholdIsInfo) {
    ConsoleLogger logger;
    CerrCapture capture;
    logger.log(LogLevel::Debug, "hidden");
    logger.log(LogLevel::Info, "shown");
    const std::string out = capture.text();
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    // ASSERT because back() on an empty string is undefined.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    // The line without its line break must be the entire output, which also rules out anything
    // written besides it.
    EXPECT_TRUE(isLogLine(out.substr(0, out.size() - 1), "INFO", "shown")) << out;
}

TEST(ConsoleLogger, ThresholdTable) {
    struct Case {
        const char* name;
        LogLevel threshold;
        LogLevel level;
        bool written;
    };
    // Levels compare by number and a message is written when its level is at or above the
    // threshold. That holds for values without a name too: 6 passes Info, -3 does not.
    const Case cases[] = {
        {"trace at threshold trace", LogLevel::Trace, LogLevel::Trace, true},
        {"debug above threshold trace", LogLevel::Trace, LogLevel::Debug, true},
        {"warn below threshold error", LogLevel::Error, LogLevel::Warn, false},
        {"error at threshold error", LogLevel::Error, LogLevel::Error, true},
        {"unknown level 6 above threshold info", LogLevel::Info, static_cast<LogLevel>(6), true},
        {"unknown level -3 below threshold info", LogLevel::Info, static_cast<LogLevel>(-3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new logger and a new capture per case, so neither a threshold nor output carries over
        // from the case before.
        ConsoleLogger logger;
        logger.setMinLevel(c.threshold);
        EXPECT_EQ(logger.getMinLevel(), c.threshold);
        CerrCapture capture;
        logger.log(c.level, "msg");
        EXPECT_EQ(!capture.text().empty(), c.written);
    }
}

TEST(ConsoleLogger, UnknownLevelIsPrintedAsUnknown) {
    ConsoleLogger logger;
    CerrCapture capture;
    logger.log(static_cast<LogLevel>(6), "odd");
    EXPECT_NE(capture.text().find("] [UNKNOWN] odd"), std::string::npos);
}

TEST(ConsoleLogger, TwoThreadsWriteWholeLines) {
    ConsoleLogger logger;
    CerrCapture capture;
    // Long runs of a single letter make mixing visible: one character from the other thread breaks
    // the comparison in isLogLine.
    const std::string a(200, 'a');
    const std::string b(200, 'b');
    auto writer = [&logger](const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            logger.log(LogLevel::Info, text);
        }
    };
    std::thread t1(writer, a);
    std::thread t2(writer, b);
    // Both writers must have ended before the text is read, since the string stream has no locking
    // of its own.
    t1.join();
    t2.join();
    std::istringstream lines(capture.text());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_TRUE(isLogLine(line, "INFO", a) || isLogLine(line, "INFO", b)) << line;
    }
    // Two threads with 300 messages each; the count catches lines that were lost, which the check
    // of each line cannot see.
    EXPECT_EQ(count, 600);
}

TEST(GlobalLogger, ConsoleLoggerIsInstalledBeforeMain) {
    // Reads the global logger without installing one, so it also depends on the other tests having
    // restored it.
    auto logger = getLogger();
    ASSERT_NE(logger, nullptr);
    EXPECT_NE(dynamic_cast<ConsoleLogger*>(logger.get()), nullptr);
    EXPECT_EQ(logger->getMinLevel(), LogLevel::Info);
}

TEST(GlobalLogger, EmptyHandleKeepsTheCurrentLogger) {
    test::ScopedRecordingLogger recorder;
    // An empty handle must be ignored; the recorder installed before it then receives the message.
    setLogger(nullptr);
    logInfo("still here");
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"still here"});
}

TEST(GlobalLogger, NewLoggerTakesLaterMessagesAlone) {
    test::ScopedRecordingLogger first;
    logInfo("one");
    {
        // Replaces the first recorder for the inner scope. The checks show that each message
        // reached just the logger installed when it was sent.
        test::ScopedRecordingLogger second;
        logInfo("two");
        EXPECT_EQ(second->messages(), std::vector<std::string>{"two"});
    }
    EXPECT_EQ(first->messages(), std::vector<std::string>{"one"});
}

// Run under ThreadSanitizer (label "threaded"): writers log through the global handle while
// another thread installs one logger after another and moves their thresholds.
TEST(GlobalLogger, SwapsAndThresholdChangesRaceWithWriters) {
    constexpr int kRounds = 400;  // per writer, one Info and one Error message each
    const auto previous = getLogger();
    // Both loggers write to the same std::cerr, so lines stay whole only if writers using
    // different loggers also keep out of each other's way. A lock per logger would not be enough.
    const std::shared_ptr<ILogger> loggers[] = {std::make_shared<ConsoleLogger>(),
                                                std::make_shared<ConsoleLogger>()};
    std::string out;
    {
        CerrCapture capture;
        std::atomic<bool> writing{true};
        std::thread swapper([&] {
            for (int i = 0; writing.load(); ++i) {
                const auto& next = loggers[i % 2];
                // The remainders by 2 and by 3 drift apart, so within six rounds each logger gets
                // both thresholds: logger 0 gets Error at i = 0 and Info at i = 2, logger 1 gets
                // Info at i = 1 and Error at i = 3. A writer may be using the logger at that
                // moment.
                next->setMinLevel(i % 3 == 0 ? LogLevel::Error : LogLevel::Info);
                setLogger(next);
                std::this_thread::yield();
            }
        });
        // Needs no capture: kRounds is a compile-time constant, and the logger is reached through
        // the global handle.
        auto writer = [](char mark) {
            const std::string text(50, mark);
            for (int i = 0; i < kRounds; ++i) {
                logInfo(text);
                logError(text);
            }
        };
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        a.join();
        b.join();
        // Cleared only after the writers are done, so that the swapping lasts as long as they
        // write.
        writing = false;
        swapper.join();
        // Must follow the join of the swapper, which could otherwise install one of its own
        // loggers over the restored one.
        setLogger(previous);
        // Copied out before the capture ends, because its buffer goes with it.
        out = capture.text();
    }
    // Errors pass every threshold used, so each one is written, as a whole line.
    std::istringstream lines(out);
    int errors = 0;
    for (std::string line; std::getline(lines, line);) {
        // Info lines are checked for wholeness but not counted: how many get through depends on
        // the threshold at the moment of each call.
        const bool info = isLogLine(line, "INFO", std::string(50, 'a')) ||
                          isLogLine(line, "INFO", std::string(50, 'b'));
        const bool error = isLogLine(line, "ERROR", std::string(50, 'a')) ||
                           isLogLine(line, "ERROR", std::string(50, 'b'));
        ASSERT_TRUE(info || error) << line;
        errors += error ? 1 : 0;
    }
    EXPECT_EQ(errors, 2 * kRounds);
    EXPECT_EQ(getLogger(), previous);
}

TEST(LogAt, JoinsPartsWithNothingBetweenAndFixesTheLevel) {
    test::ScopedRecordingLogger recorder;
    // Mixes literals, a std::string and integers to show that differently typed parts are joined
    // as a stream would print them.
    logDebug("DriverApi created (host: ", std::string("127.0.0.1"), ", ports: ", 27015, "-", 27025,
             ")");
    logInfo("i");
    logWarn("w");
    logError("e");
    logAt(LogLevel::Fatal, "f", 1);
    const auto lines = recorder->lines();
    // ASSERT because the lines below index up to 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].message, "DriverApi created (host: 127.0.0.1, ports: 27015-27025)");
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[1].level, LogLevel::Info);
    EXPECT_EQ(lines[2].level, LogLevel::Warn);
    EXPECT_EQ(lines[3].level, LogLevel::Error);
    EXPECT_EQ(lines[4].level, LogLevel::Fatal);
    EXPECT_EQ(lines[4].message, "f1");
}

TEST(LogAt, DebugMessageIsWrittenOnlyAtDebugThreshold) {
    auto console = std::make_shared<ConsoleLogger>();
    auto previous = getLogger();
    setLogger(console);
    std::string hidden;
    std::string shown;
    {
        // One capture for each call, so the output before and after the threshold change cannot be
        // confused.
        CerrCapture capture;
        logDebug("DriverApi created");
        hidden = capture.text();
    }
    console->setMinLevel(LogLevel::Debug);
    {
        CerrCapture capture;
        logDebug("DriverApi created");
        shown = capture.text();
    }
    setLogger(previous);
    EXPECT_TRUE(hidden.empty());
    EXPECT_NE(shown.find("[DEBUG] DriverApi created"), std::string::npos);
}

// A part that counts how often it is printed.
struct CountedPart {
    // A pointer to the test's counter, so that copies of the part still count in one place.
    int* printed;
};
std::ostream& operator<<(std::ostream& stream, const CountedPart& part) {
    ++*part.printed;
    return stream << "part";
}

// A logger of one's own whose threshold says Error but whose log() keeps every line: the level
// test belongs to log(), so nothing may be dropped on the way there.
class KeepEverythingLogger : public ILogger {
public:
    void log(LogLevel level, std::string_view message) override {
        // Copies the text, since the view may refer to a string that is gone once the call
        // returns.
        lines.push_back({level, std::string(message)});
    }
    void setMinLevel(LogLevel) override {}
    LogLevel getMinLevel() const override { return LogLevel::Error; }

    std::vector<test::LoggedLine> lines;
};

TEST(LogAt, EveryCallReachesTheLoggersLogBuiltOnce) {
    const auto previous = getLogger();
    const auto keeper = std::make_shared<KeepEverythingLogger>();
    setLogger(keeper);
    int printed = 0;
    // Five of the six calls have a level below the Error that getMinLevel reports. If logAt tested
    // the threshold itself, they would be missing from the list.
    logDebug("Trying port ", 27015, CountedPart{&printed});
    logInfo("i", CountedPart{&printed});
    logWarn("w", CountedPart{&printed});
    logAt(LogLevel::Trace, "t", CountedPart{&printed});
    logAt(static_cast<LogLevel>(-1), "n", CountedPart{&printed});
    logError("e", CountedPart{&printed});
    // Restored before the checks, because a failing ASSERT leaves the test at once and would leave
    // the keeper installed.
    setLogger(previous);

    const std::pair<LogLevel, const char*> expected[] = {
        {LogLevel::Debug, "Trying port 27015part"},
        {LogLevel::Info, "ipart"},
        {LogLevel::Warn, "wpart"},
        {LogLevel::Trace, "tpart"},
        {static_cast<LogLevel>(-1), "npart"},
        {LogLevel::Error, "epart"},
    };
    ASSERT_EQ(keeper->lines.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(keeper->lines[i].level, expected[i].first) << i;
        EXPECT_EQ(keeper->lines[i].message, expected[i].second) << i;
    }
    // Six messages with one counted part each; building a message twice, say once to measure it,
    // would raise the count above 6.
    EXPECT_EQ(printed, 6) << "each message is built exactly once";
}

}  // namespace
}  // namespace vantrel::common
