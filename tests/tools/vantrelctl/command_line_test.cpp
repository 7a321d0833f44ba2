// The readers of command-line values and configuration input, and the text display, without a
// driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/config.h"
#include "tools/driver_sim/driver_sim.h"
#include "tools/vantrelctl/cli.h"
#include "tools/vantrelctl/console_display.h"
#include "tools/vantrelctl/record_json.h"
#include "tools/vantrelctl/settings_edit.h"

namespace vantrel::ctl {
namespace {

// Checks, in memory alone, the functions that turn text into typed settings, configurations and
// port ranges, and values into display lines and JSON numbers. For settings, parseAssignment makes
// one KEY=VALUE into a typed JSON value or fills an error text, settingKeys gives the keys it may
// meet, and applyAssignments lays parsed values over a given Config. A refused input comes back as
// an empty result. Tables of cases name the failing row through SCOPED_TRACE, and no test depends
// on another having run.
TEST(SettingAssignment, ValuesAreReadByTheTypeOfTheirField) {
    struct Case {
        const char* name;
        const char* text;
        nlohmann::json value;
    };
    // The 1e-3 row expects 0.001f widened to double, because the field is a float: 0.001 as a
    // double is a different number and would not compare equal. The split is at the first '=', so
    // the binding text keeps its own "=x".
    const Case cases[] = {
        {"integer", "version=2", 2},
        {"smallest 32-bit integer", "audio.bufferSizeMs=-2147483648", -2147483648LL},
        {"float", "detection.sensitivity=0.5", 0.5},
        {"float with an exponent, rounded to a float", "detection.sensitivity=1e-3",
         static_cast<double>(0.001f)},
        {"float written as an integer", "detection.sensitivity=1", 1.0},
        {"false", "steamvr.dashboardClickEnabled=false", false},
        {"true", "shownTrayNotification=true", true},
        {"text holding '='", "steamvr.customActionBinding=/actions/main/in/click=x",
         "/actions/main/in/click=x"},
        {"empty text", "training.dataFile=", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto assignment = parseAssignment(c.text, error);
        ASSERT_TRUE(assignment) << error;
        EXPECT_EQ(assignment->value, c.value);
        // JSON numbers compare equal across types, so 1 == 1.0 would let "detection.sensitivity=1"
        // pass as an integer. The type check is what shows that the field decides the type, not
        // the spelling.
        EXPECT_EQ(assignment->value.type(), c.value.type());
    }
}

TEST(SettingAssignment, RefusesWhatItsFieldCannotTake) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;  // part of the error text
    };
    // Several rows sit just past a limit: 2147483648 is one more than the largest 32-bit integer,
    // and 1e39 is finite as a double but beyond a float. 0x1p-1 is 0.5, in range, so there it is
    // the notation that is refused.
    const Case cases[] = {
        {"a section, not a field", "detection=1", "unknown setting 'detection'"},
        {"a field the document does not carry", "audio.deviceName=Mic", "unknown setting"},
        {"keys match with case", "Version=2", "unknown setting"},
        {"integer fields take integers only", "version=2.0", "expected a 32-bit integer"},
        {"integer beyond 32 bits", "version=2147483648", "expected a 32-bit integer"},
        {"the whole text is the value", "version= 2", "expected a 32-bit integer"},
        {"float not finite", "detection.sensitivity=nan", "expected a finite number"},
        {"beyond the float range", "detection.sensitivity=1e39", "expected a finite number"},
        {"hexadecimal float", "detection.sensitivity=0x1p-1", "expected a finite number"},
        {"booleans are true or false", "shownTrayNotification=1", "expected true or false"},
        {"boolean in capitals", "shownTrayNotification=TRUE", "expected true or false"},
        {"text not UTF-8", "steamvr.customActionBinding=\xff", "expected UTF-8 text"},
        {"no key", "=1", "unknown setting ''"},
        {"no '='", "version", "is not KEY=VALUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parseAssignment(c.text, error));
        EXPECT_THAT(error, ::testing::HasSubstr(c.reason));
    }
}

TEST(SettingAssignment, KeysAreTheDocumentsFields) {
    std::vector<std::string> paths;
    for (const SettingKey& key : settingKeys()) {
        paths.push_back(key.path + ":" + settingTypeName(key.valueType));
    }
    // The whole list is compared, in order of path, so a field added to the document must be added
    // here too. audio.deviceName is absent, in line with its refusal above.
    EXPECT_EQ(paths,
              (std::vector<std::string>{
                  "audio.bufferSizeMs:integer", "detection.cooldownMs:integer",
                  "detection.fftSize:integer", "detection.minDurationMs:integer",
                  "detection.sensitivity:number", "shownTrayNotification:boolean",
                  "steamvr.customActionBinding:text", "steamvr.dashboardClickEnabled:boolean",
                  "training.dataFile:text", "version:integer"}));
}

TEST(SettingAssignment, ApplyingChangesOnlyTheNamedFields) {
    common::Config config;
    config.audio.deviceName = L"Headset mic";
    config.detection.fftSize = 4096;
    std::string error;
    // Two assignments name training.dataFile: they apply in order, and the last one, "b.bin",
    // stays. The results can be dereferenced unchecked because these three texts are valid.
    const common::Config changed =
        applyAssignments(config, {*parseAssignment("detection.sensitivity=0.25", error),
                                  *parseAssignment("training.dataFile=a.bin", error),
                                  *parseAssignment("training.dataFile=b.bin", error)});
    EXPECT_EQ(changed.detection.sensitivity, 0.25f);
    EXPECT_EQ(changed.training.dataFile, "b.bin");
    EXPECT_EQ(changed.detection.fftSize, 4096);
    EXPECT_EQ(changed.audio.deviceName, L"Headset mic");
}

TEST(ConfigDocumentInput, NamesWhatTheRecordDoesNotTake) {
    const ConfigDocument document = readConfigDocument(
        R"({"version": 2, "audio": {"bufferSizeMs": 5, "deviceName": "x"}, "steamvr": 3,
            "extra": {}, "detection": {"fftSize": 512}})");
    ASSERT_TRUE(document.config) << document.error;
    EXPECT_EQ(document.config->version, 2);
    EXPECT_EQ(document.config->audio.bufferSizeMs, 5);
    EXPECT_EQ(document.config->detection.fftSize, 512);
    // The order is that of the sorted keys, not of the text, where "steamvr" comes before "extra".
    // A section given as a number is listed as ignored, and the rest of the document is still
    // read.
    EXPECT_EQ(document.ignoredKeys,
              (std::vector<std::string>{"audio.deviceName", "extra", "steamvr"}));

    // A known field with a value of the wrong type is not merely ignored: the whole document is
    // refused and no config comes back.
    const ConfigDocument refused = readConfigDocument(R"({"version": null})");
    EXPECT_FALSE(refused.config);
    EXPECT_NE(refused.error.find("type_error"), std::string::npos) << refused.error;
}

TEST(PortRange, AcceptsOrderedRangesOfValidPorts) {
    EXPECT_EQ(parsePortRange("27015-27025"), std::make_pair(27015, 27025));
    EXPECT_EQ(parsePortRange("28500"), std::make_pair(28500, 28500));
    EXPECT_EQ(parsePortRange("1-65535"), std::make_pair(1, 65535));
    for (const char* bad :
         {"", "-", "27025-27015", "0-5", "1-65536", "a-b", "1-2-3", "27015-", " 1-2", "+1-2"}) {
        EXPECT_FALSE(parsePortRange(bad)) << bad;
    }
}

// The substitute reads the driver's ports on its own, as it does the routes; it must listen
// where the client looks.
TEST(PortRange, TheSubstituteListensWhereTheClientLooks) {
    const sim::SimOptions options;
    EXPECT_EQ(options.portStart, steamvr::kDriverPortFirst);
    EXPECT_EQ(options.portEnd, steamvr::kDriverPortLast);
}

TEST(Display, BarsClampTheirValues) {
    steamvr::AudioLevel level;
    level.dbfs = -80.0f;
    // The first 32 characters are the two brackets and the 30 cells between them.
    EXPECT_EQ(levelLine(level).substr(0, 32), "[" + std::string(30, '-') + "]");
    level.dbfs = 3.0f;
    EXPECT_EQ(levelLine(level).substr(0, 32), "[" + std::string(30, '#') + "]");
    level.dbfs = -30.0f;
    level.rmsNormalized = 0.25f;
    EXPECT_EQ(levelLine(level),
              "[" + std::string(15, '#') + std::string(15, '-') + "]  -30.0 dBFS  rms 0.250");

    steamvr::TrainingProgress progress;
    progress.samplesCollected = 150;
    progress.target = 100;
    progress.state = "ready";
    // The bar and the percentage stop at full, while the count still shows the true 150 of 100.
    EXPECT_EQ(progressLine(progress),
              "[" + std::string(30, '#') + "] 150/100 samples (100%)  state: ready");
    progress.target = 0;  // no division by zero
    EXPECT_EQ(progressLine(progress).substr(0, 32), "[" + std::string(30, '#') + "]");
}

TEST(Display, LiveLineOverwritesOnATerminalOnly) {
    std::ostringstream terminal;
    {
        LiveLine line(terminal, true);
        line.show("long text");
        line.show("short");
    }
    // "short" is padded with four spaces to cover the nine characters of "long text". The final
    // newline comes when the LiveLine leaves its scope, since finish() is not called here.
    EXPECT_EQ(terminal.str(), "\rlong text\rshort    \n");

    std::ostringstream pipe;
    LiveLine line(pipe, false);
    line.show("one");
    line.show("two");
    line.finish();
    EXPECT_EQ(pipe.str(), "one\ntwo\n");
}

TEST(RecordJson, FloatsTheirShortestForm) {
    // Widened to a double, 0.7f would print as 0.699999988079071. Infinity has no JSON number, so
    // it becomes null.
    EXPECT_EQ(floatJson(0.7f).dump(), "0.7");
    EXPECT_EQ(floatJson(-60.0f).dump(), "-60.0");
    EXPECT_TRUE(floatJson(std::numeric_limits<float>::infinity()).is_null());
}

}  // namespace
}  // namespace vantrel::ctl
