// Settings exchange: GET and PUT /settings, POST /state/clear-error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/steamvr/driver/client_fixture.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using test::ClientFixture;
using ::testing::StartsWith;

// The exact text of the default document is pinned by the configuration record's own tests.
std::string defaultDocument() {
    // Going through the same converter as the client's records means these tests keep passing when
    // a default changes; dump() without an indent writes the document on one line.
    return common::configToJson(Config{}).dump();
}

using DriverSettings = ClientFixture;

// With no key in the reply, each member has to fall back to its default. Comparing the dumps
// covers what configToJson writes, and the literal device name pins one default without relying on
// the converter.
TEST_F(DriverSettings, EmptyDocumentGivesTheDefaultRecord) {
    driver_->reply("GET", "/settings", 200, "{}");
    const auto config = api_->getSettings();
    ASSERT_TRUE(config.has_value()) << api_->getLastError();
    EXPECT_EQ(common::configToJson(*config).dump(), defaultDocument());
    EXPECT_EQ(config->audio.deviceName, L"Beyond");
}

TEST_F(DriverSettings, UnreadableSettingsKeepTheConnection) {
    connectClient();
    // The first body fails in the JSON parser. The other three are valid JSON that the conversion
    // to a record refuses: a string where a number belongs, an array at the top level, and a
    // number far too large for the member. The expected prefix stops at "[json.exception." because
    // the kinds of exception differ.
    for (const char* body : {"not json", R"({"detection":{"fftSize":"1024"}})", "[]",
                             R"({"detection":{"fftSize":1e300}})"}) {
        SCOPED_TRACE(body);
        driver_->reply("GET", "/settings", 200, body);
        EXPECT_FALSE(api_->getSettings().has_value());
        EXPECT_THAT(api_->getLastError(), StartsWith("GET /settings parse: [json.exception."));
        EXPECT_TRUE(api_->isConnected());
    }
}

// No connectClient() here: the put has to find the driver itself before it sends. The empty error
// text at the end shows that neither step left a message on a fresh client.
TEST_F(DriverSettings, PutSendsTheCompactDocument) {
    driver_->reply("PUT", "/settings", 200, "{}");
    EXPECT_EQ(api_->putSettings(Config{}).status, ActionStatus::Ok);
    const auto puts = requestsTo("PUT", "/settings");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, defaultDocument());
    EXPECT_EQ(puts[0].contentType, "application/json");
    EXPECT_EQ(api_->getLastError(), "");
}

TEST_F(DriverSettings, WhatIsPutReadsBackTheSame) {
    Config config;
    config.version = 3;
    config.audio.bufferSizeMs = 20;
    // 0.35 has no exact binary form, so this value shows whether writing and reading keep enough
    // digits; the last check of the test compares the float exactly.
    config.detection.sensitivity = 0.35f;
    config.detection.minDurationMs = 150;
    config.detection.cooldownMs = 900;
    config.detection.fftSize = 4096;
    config.steamvr.dashboardClickEnabled = false;
    // The three escaped bytes are one character in UTF-8, so the text must survive both directions
    // beyond plain ASCII.
    config.steamvr.customActionBinding = "/actions/main/in/clap \xe2\x9c\x8b";
    config.training.dataFile = "clap.bin";
    config.shownTrayNotification = true;
    driver_->reply("PUT", "/settings", 200, "{}");
    ASSERT_EQ(api_->putSettings(config).status, ActionStatus::Ok);
    // at(0) throws when no request was recorded, which fails the test instead of reading past an
    // empty list. The recorded body is then served back unchanged, so what is compared is purely
    // the client's writing and reading.
    const std::string sent = requestsTo("PUT", "/settings").at(0).body;

    driver_->reply("GET", "/settings", 200, sent);
    const auto back = api_->getSettings();
    ASSERT_TRUE(back.has_value()) << api_->getLastError();
    EXPECT_EQ(common::configToJson(*back), common::configToJson(config));
    EXPECT_EQ(back->detection.sensitivity, 0.35f);
}

// For a put, 200 is the one success in these tests and 400 the one status whose body is read. The
// 409 and 503 rows carry a readable reason on purpose, to show that it is ignored.
TEST_F(DriverSettings, PutOutcomes) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        ActionStatus expected;
        std::optional<std::string> field;
        std::optional<std::string> reason;
        const char* lastError;
    };
    // Field and reason are read independently: with {"field":3,"reason":"too big"} the number is
    // dropped and the reason kept. A body that is not a JSON object empties both but leaves the
    // outcome ValidationRejected.
    const Case cases[] = {
        {"400 with field and reason", 400,
         R"({"field":"detection.fftSize","reason":"must be a power of two"})",
         ActionStatus::ValidationRejected, "detection.fftSize", "must be a power of two",
         "PUT /settings: 400 validation rejected"},
        {"400 not JSON", 400, "bad", ActionStatus::ValidationRejected, std::nullopt, std::nullopt,
         "PUT /settings: 400 validation rejected"},
        {"400 field as a number", 400, R"({"field":3,"reason":"too big"})",
         ActionStatus::ValidationRejected, std::nullopt, "too big",
         "PUT /settings: 400 validation rejected"},
        {"400 with an array", 400, R"(["field","reason"])", ActionStatus::ValidationRejected,
         std::nullopt, std::nullopt, "PUT /settings: 400 validation rejected"},
        {"400 reads field, not error", 400, R"({"error":"e","reason":null})",
         ActionStatus::ValidationRejected, std::nullopt, std::nullopt,
         "PUT /settings: 400 validation rejected"},
        {"409 is no conflict for settings", 409, R"({"field":"f","reason":"r"})",
         ActionStatus::HttpError, std::nullopt, std::nullopt, "PUT /settings: HTTP 409"},
        {"503", 503, R"({"error":"e","reason":"r"})", ActionStatus::HttpError, std::nullopt,
         std::nullopt, "PUT /settings: HTTP 503"},
        {"204", 204, "", ActionStatus::HttpError, std::nullopt, std::nullopt,
         "PUT /settings: HTTP 204"},
    };
    // The flag must be set before the loop, or the isConnected() check in each turn would not show
    // that a failed put keeps the connection.
    connectClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver_->reply("PUT", "/settings", c.status, c.body);
        const SettingsUpdateResult result = api_->putSettings(Config{});
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.field, c.field);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(api_->getLastError(), c.lastError);
        EXPECT_TRUE(api_->isConnected());
    }
    // A later success leaves the text of the last failure.
    driver_->reply("PUT", "/settings", 200, "{}");
    EXPECT_EQ(api_->putSettings(Config{}).status, ActionStatus::Ok);
    // The text comes from the table's last row, so a row added after the 204 case changes what is
    // expected here.
    EXPECT_EQ(api_->getLastError(), "PUT /settings: HTTP 204");
}

TEST_F(DriverSettings, PutWithoutAnswerKeepsTheConnection) {
    connectClient();
    // The driver takes the request but answers after the client has given up, which counts as
    // HttpError. With nothing listening, as further down, the same call gives ConnectionRefused
    // and a different text.
    answerTooLate("PUT", "/settings", 500ms);
    SettingsUpdateResult result = api_->putSettings(Config{});
    EXPECT_EQ(result.status, ActionStatus::HttpError);
    EXPECT_EQ(api_->getLastError(), "PUT /settings: transport error");
    EXPECT_TRUE(api_->isConnected());

    stopDriver();
    result = api_->putSettings(Config{});
    EXPECT_EQ(result.status, ActionStatus::ConnectionRefused);
    EXPECT_EQ(api_->getLastError(), "PUT /settings: connection refused");
    // A refused put leaves the flag set, so isConnected() may still be true when no driver is
    // listening any more.
    EXPECT_TRUE(api_->isConnected());
}

TEST_F(DriverSettings, PutWithoutADriverSendsNothing) {
    auto api = clientWithoutDriver();
    const SettingsUpdateResult result = api->putSettings(Config{});
    // This is the same status as a refused put on a connected client; only the text, "not
    // connected" against "connection refused", tells the two apart.
    EXPECT_EQ(result.status, ActionStatus::ConnectionRefused);
    EXPECT_FALSE(result.field.has_value());
    EXPECT_EQ(api->getLastError(), "PUT /settings: not connected");

    // Also when the scan ended with a slow port rather than a refused one.
    driver_->reply("GET", "/health", 500, "{}");
    // This driver does listen, but its /health answers 500, so the client does not connect to it.
    // The count of zero below shows that the put was held back although a server could have taken
    // it.
    EXPECT_EQ(api_->putSettings(Config{}).status, ActionStatus::ConnectionRefused);
    EXPECT_EQ(api_->getLastError(), "PUT /settings: not connected");
    EXPECT_EQ(driver_->count("PUT", "/settings"), 0);
}

TEST_F(DriverSettings, TextThatIsNotUtf8FailsAsAValueAndSendsNothing) {
    connectClient();
    driver_->reply("PUT", "/settings", 200, "{}");
    // The unary plus turns each lambda into a plain function pointer; without it the two closures
    // have different types and the list's type cannot be deduced. The byte 0xff never occurs in
    // UTF-8, and e2 82 is a three-byte character without its last byte.
    for (auto change : {+[](Config& c) { c.steamvr.customActionBinding = "bad \xff byte"; },
                        +[](Config& c) { c.training.dataFile = "cut \xe2\x82"; }}) {
        Config config;
        change(config);
        SettingsUpdateResult result;
        // The JSON library throws type_error 316 when it dumps text that is not UTF-8. The client
        // has to turn that into a status, because callers expect a result and not an exception.
        ASSERT_NO_THROW(result = api_->putSettings(config));
        EXPECT_EQ(result.status, ActionStatus::HttpError);
        EXPECT_THAT(api_->getLastError(),
                    StartsWith("PUT /settings: invalid settings: [json.exception.type_error.316]"));
        EXPECT_TRUE(api_->isConnected());
    }
    // The driver was set to answer 200, so a count of zero means the record was refused before a
    // request went out.
    EXPECT_EQ(driver_->count("PUT", "/settings"), 0);
}

TEST_F(DriverSettings, WithoutADriverTextThatIsNotUtf8IsNotConnected) {
    // Connecting comes first: the record is not looked at while there is no driver.
    auto api = clientWithoutDriver();
    Config config;
    config.steamvr.customActionBinding = "bad \xff byte";
    SettingsUpdateResult result;
    ASSERT_NO_THROW(result = api->putSettings(config));
    // A connected client reports HttpError for the same bytes, so this status shows which check
    // runs first.
    EXPECT_EQ(result.status, ActionStatus::ConnectionRefused);
    EXPECT_FALSE(result.field.has_value());
    EXPECT_EQ(api->getLastError(), "PUT /settings: not connected");
    EXPECT_FALSE(api->isConnected());
}

TEST_F(DriverSettings, ClearErrorSucceedsOnlyOn200) {
    driver_->reply("POST", "/state/clear-error", 200, "{}");
    EXPECT_TRUE(api_->clearError());
    const auto posts = requestsTo("POST", "/state/clear-error");
    ASSERT_EQ(posts.size(), 1u);
    // The body is empty, yet the content type is still JSON.
    EXPECT_EQ(posts[0].body, "");
    EXPECT_EQ(posts[0].contentType, "application/json");

    // Even 204 counts as failure. The text carries no status code, so these three cases and the
    // refused connection below read alike to the caller.
    for (int status : {204, 404, 500}) {
        SCOPED_TRACE(status);
        driver_->reply("POST", "/state/clear-error", status, "{}");
        EXPECT_FALSE(api_->clearError());
        EXPECT_EQ(api_->getLastError(), "POST /state/clear-error failed");
        EXPECT_TRUE(api_->isConnected());
    }
    stopDriver();
    EXPECT_FALSE(api_->clearError());
    EXPECT_EQ(api_->getLastError(), "POST /state/clear-error failed");
    EXPECT_TRUE(api_->isConnected());

    auto api = clientWithoutDriver();
    EXPECT_FALSE(api->clearError());
    // A client that never connected gets its own text, unlike one whose driver has gone away.
    EXPECT_EQ(api->getLastError(), "POST /state/clear-error: not connected");
}

}  // namespace
}  // namespace vantrel::steamvr
