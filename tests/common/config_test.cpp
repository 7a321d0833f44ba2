/*
 * Checks how a Config record is written as JSON and read back: which members are carried, how a
 * value of another JSON type is converted, and what is refused. Text goes through the json
 * library, records through configToJson and configFromJson. The accepting tests start from a
 * default record, change just the fields the document should touch, and give both records to
 * expectSameConfig. The refusing tests expect a json::type_error and look for a piece of its
 * message. The tests share no state, so their order does not matter.
 */
#include "common/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vantrel::common {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The members are in alphabetical order because json keeps its objects sorted by key, whatever
// order they were added in. The sensitivity has this many digits because json stores it as a
// double, so the float's rounding error becomes visible. The device name, device id and timestamp
// do not appear because they are not carried.
constexpr const char* kDefaultDocument =
    R"({"audio":{"bufferSizeMs":10},"detection":{"cooldownMs":300,"fftSize":2048,)"
    R"("minDurationMs":300,"sensitivity":0.699999988079071},"shownTrayNotification":false,)"
    R"("steamvr":{"customActionBinding":"","dashboardClickEnabled":true},)"
    R"("training":{"dataFile":"training_data.bin"},"version":1})";

// Every field, carried or not, so a comparison misses nothing.
void expectSameConfig(const Config& actual, const Config& expected) {
    // EXPECT rather than ASSERT, so that one run reports each field that differs. A field added to
    // Config needs a line here too, or the tests would not notice it.
    EXPECT_EQ(actual.version, expected.version);
    EXPECT_EQ(actual.audio.deviceName, expected.audio.deviceName);
    EXPECT_EQ(actual.audio.deviceId, expected.audio.deviceId);
    EXPECT_EQ(actual.audio.bufferSizeMs, expected.audio.bufferSizeMs);
    // Compared exactly, without a tolerance: reading must give the very same float.
    EXPECT_EQ(actual.detection.sensitivity, expected.detection.sensitivity);
    EXPECT_EQ(actual.detection.minDurationMs, expected.detection.minDurationMs);
    EXPECT_EQ(actual.detection.cooldownMs, expected.detection.cooldownMs);
    EXPECT_EQ(actual.detection.fftSize, expected.detection.fftSize);
    EXPECT_EQ(actual.steamvr.dashboardClickEnabled, expected.steamvr.dashboardClickEnabled);
    EXPECT_EQ(actual.steamvr.customActionBinding, expected.steamvr.customActionBinding);
    EXPECT_EQ(actual.training.dataFile, expected.training.dataFile);
    EXPECT_EQ(actual.training.timestamp, expected.training.timestamp);
    EXPECT_EQ(actual.shownTrayNotification, expected.shownTrayNotification);
}

// Compares the whole text, so a changed default, a renamed key or an extra member shows up here.
TEST(Config, DefaultRecordSerialisesToTheDocumentLine) {
    EXPECT_EQ(configToJson(Config{}).dump(), kDefaultDocument);
}

// 0.7 has no exact binary form; the default is the float closest to it, which lies slightly below.
TEST(Config, DefaultsHoldTheSensitivityAsTheNearestFloat) {
    const Config config;
    EXPECT_EQ(config.detection.sensitivity, 0.7f);
    // Widening a float to double is exact and the literal spells out the float's full decimal
    // value, so plain equality holds.
    EXPECT_EQ(static_cast<double>(config.detection.sensitivity), 0.699999988079071044921875);
    EXPECT_EQ(config.audio.deviceName, L"Beyond");
    EXPECT_FALSE(config.training.timestamp.has_value());
}

// Each field gets a value other than its default; a field lost on the way would come back as the
// default and fail the comparison.
TEST(Config, RoundTripKeepsEveryCarriedFieldAndDropsTheOthers) {
    Config config;
    config.version = 7;
    config.audio.deviceName = L"Mic";
    config.audio.deviceId = L"{id}";
    config.audio.bufferSizeMs = -20;
    // The float passes through double, text and double again. The text has enough digits to give
    // the same double back, and narrowing that returns the original float.
    config.detection.sensitivity = 0.1234567f;
    config.detection.minDurationMs = 2147483647;
    // The smallest int32 is written as a difference because 2147483648 does not fit an int, so the
    // negated literal would have a wider type.
    config.detection.cooldownMs = -2147483647 - 1;
    config.detection.fftSize = 4096;
    config.steamvr.dashboardClickEnabled = false;
    config.steamvr.customActionBinding = "/actions/main/in/trigger \xc3\xa9\xe2\x82\xac";
    // The backslashes and the quote must be escaped in the text and restored on reading.
    config.training.dataFile = "C:\\data\\tr\"ain.bin";
    config.training.timestamp = std::chrono::system_clock::time_point(std::chrono::hours(1));
    config.shownTrayNotification = true;

    const std::string text = configToJson(config).dump();
    EXPECT_THAT(text, HasSubstr("\xc3\xa9\xe2\x82\xac"));  // written unescaped as UTF-8
    // The three fields that are not carried are set back to their defaults, since configFromJson
    // has nothing to read them from.
    Config expected = config;
    expected.audio.deviceName = L"Beyond";
    expected.audio.deviceId.clear();
    expected.training.timestamp.reset();
    expectSameConfig(configFromJson(json::parse(text)), expected);
}

// Each case pairs a document with the change it makes to a default record. A missing key keeps its
// default, and so does a whole section whose value is not an object: {"audio":5} reads like {}.
// That leniency stops at the section; a member of the wrong type inside one may be refused, as the
// next test shows.
TEST(Config, ReadsDocuments) {
    struct Case {
        const char* name;
        const char* document;
        std::function<void(Config&)> expect;  // changes from the default record
    };
    // A floating number is cut toward zero before it has to fit, so 2147483647.9 gives 2147483647
    // and -2147483648.9 the smallest int32. A JSON integer instead keeps its low 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1, and 18446744073709551615 is 2^64 - 1 and gives -1. As a
    // double, 3.4028235e38 is slightly more than the largest float but rounds to it, so a plain
    // comparison with that limit would wrongly refuse it.
    const Case cases[] = {
        {"empty object gives defaults", "{}", [](Config&) {}},
        {"only version", R"({"version":2})", [](Config& c) { c.version = 2; }},
        {"section that is a number keeps defaults", R"({"audio":5})", [](Config&) {}},
        {"section that is null keeps defaults", R"({"detection":null})", [](Config&) {}},
        {"section that is an array keeps defaults", R"({"steamvr":[{"a":1}]})", [](Config&) {}},
        {"floating integer field cut toward zero", R"({"detection":{"fftSize":1024.9}})",
         [](Config& c) { c.detection.fftSize = 1024; }},
        {"negative floating integer field cut toward zero", R"({"audio":{"bufferSizeMs":-7.9}})",
         [](Config& c) { c.audio.bufferSizeMs = -7; }},
        {"-0.5 cut to zero", R"({"audio":{"bufferSizeMs":-0.5}})",
         [](Config& c) { c.audio.bufferSizeMs = 0; }},
        {"largest int32 as a floating number", R"({"detection":{"cooldownMs":2147483647.9}})",
         [](Config& c) { c.detection.cooldownMs = 2147483647; }},
        {"smallest int32 as a floating number", R"({"detection":{"cooldownMs":-2147483648.9}})",
         [](Config& c) { c.detection.cooldownMs = -2147483647 - 1; }},
        {"in-range JSON integer wraps to 32 bits", R"({"detection":{"fftSize":4294967297}})",
         [](Config& c) { c.detection.fftSize = 1; }},
        {"JSON unsigned integer wraps to 32 bits",
         R"({"detection":{"fftSize":18446744073709551615}})",
         [](Config& c) { c.detection.fftSize = -1; }},
        {"boolean into an integer field", R"({"detection":{"minDurationMs":true}})",
         [](Config& c) { c.detection.minDurationMs = 1; }},
        {"boolean into the float field", R"({"detection":{"sensitivity":false}})",
         [](Config& c) { c.detection.sensitivity = 0.0f; }},
        {"integer into the float field", R"({"detection":{"sensitivity":1}})",
         [](Config& c) { c.detection.sensitivity = 1.0f; }},
        {"the usual spelling of the largest float",
         R"({"detection":{"sensitivity":-3.4028235e38}})",
         [](Config& c) { c.detection.sensitivity = -std::numeric_limits<float>::max(); }},
        {"flag inside a section ignored", R"({"training":{"shownTrayNotification":true}})",
         [](Config&) {}},
        {"flag at the top level", R"({"shownTrayNotification":true})",
         [](Config& c) { c.shownTrayNotification = true; }},
        {"extra members ignored, wide fields not carried",
         R"({"audio":{"deviceName":"X","deviceId":"Y","other":[]},"extra":null})", [](Config&) {}},
        {"keys match with case only", R"({"Version":5,"steamvr":{"DashboardClickEnabled":0}})",
         [](Config&) {}},
        {"texts", R"({"steamvr":{"customActionBinding":"b"},"training":{"dataFile":"f"}})",
         [](Config& c) {
             c.steamvr.customActionBinding = "b";
             c.training.dataFile = "f";
         }},
    };
    for (const Case& c : cases) {
        // Without the name, a failure inside expectSameConfig would not tell which document caused
        // it.
        SCOPED_TRACE(c.name);
        Config expected;
        c.expect(expected);
        expectSameConfig(configFromJson(json::parse(c.document)), expected);
    }
}

TEST(Config, RefusesValuesItsFieldsCannotTake) {
    struct Case {
        const char* name;
        // A json value rather than text, because JSON text cannot express NaN or infinity; those
        // cases build the value directly.
        json document;
        const char* descriptionPart;
    };
    // A member that is null is refused, unlike one that is absent, and the top level must be an
    // object although a section need not be. The floating limits are tested one whole step
    // outside: 2147483648.0 and -2147483649.0 are still out of range after the cut. 1e39 is above
    // the largest float, about 3.4e38.
    const Case cases[] = {
        {"string into an integer", json::parse(R"({"detection":{"fftSize":"1024"}})"),
         "type must be number, but is string"},
        {"number into a bool", json::parse(R"({"steamvr":{"dashboardClickEnabled":0}})"),
         "type must be boolean, but is number"},
        {"number into a text", json::parse(R"({"training":{"dataFile":5}})"),
         "type must be string, but is number"},
        {"null version", json::parse(R"({"version":null})"), "type must be number, but is null"},
        {"null text", json::parse(R"({"steamvr":{"customActionBinding":null}})"), "null"},
        {"null flag", json::parse(R"({"shownTrayNotification":null})"), "null"},
        {"object into an integer", json::parse(R"({"audio":{"bufferSizeMs":{}}})"), "object"},
        {"top-level array", json::parse("[]"), "array"},
        {"top-level string", json::parse(R"("x")"), "string"},
        {"top-level number", json::parse("3"), "number"},
        {"top-level boolean", json::parse("true"), "boolean"},
        {"top-level null", json(nullptr), "null"},
        // Conversions that would be undefined behaviour.
        {"1e300 into a 32-bit integer", json::parse(R"({"detection":{"fftSize":1e300}})"),
         "does not fit a 32-bit signed integer (key \"fftSize\")"},
        {"-1e300 into a 32-bit integer", json::parse(R"({"version":-1e300})"),
         "does not fit a 32-bit signed integer"},
        {"just past the largest int32", json::parse(R"({"audio":{"bufferSizeMs":2147483648.0}})"),
         "does not fit a 32-bit signed integer"},
        {"just past the smallest int32", json::parse(R"({"audio":{"bufferSizeMs":-2147483649.0}})"),
         "does not fit a 32-bit signed integer"},
        {"1e39 into the float", json::parse(R"({"detection":{"sensitivity":1e39}})"),
         "does not fit a 32-bit float (key \"sensitivity\")"},
        {"-1e39 into the float", json::parse(R"({"detection":{"sensitivity":-1e39}})"),
         "does not fit a 32-bit float"},
        {"NaN into an integer", json{{"detection", {{"fftSize", std::nan("")}}}}, "nan"},
        {"NaN into the float", json{{"detection", {{"sensitivity", std::nan("")}}}}, "nan"},
        {"infinity into the float",
         json{{"detection", {{"sensitivity", std::numeric_limits<double>::infinity()}}}}, "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A try block instead of EXPECT_THROW gives access to the message. An exception of another
        // type is not caught here and fails the test.
        try {
            configFromJson(c.document);
            ADD_FAILURE() << "no exception";
        } catch (const json::type_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.descriptionPart));
        }
    }
}

TEST(Config, FirstFailingReadEndsTheConversion) {
    // "version" is read before the sections, so its failure is the one reported.
    try {
        // Both values are bad, and "detection" comes first in the document. An error about
        // "version" therefore shows that the reader's order decides, not the document's.
        configFromJson(json::parse(R"({"detection":{"fftSize":"x"},"version":"y"})"));
        ADD_FAILURE() << "no exception";
    } catch (const json::type_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("key \"version\""));
    }
}

}  // namespace
}  // namespace vantrel::common
