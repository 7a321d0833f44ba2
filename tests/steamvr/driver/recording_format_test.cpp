/*
 * Checks the text form of a recording in memory, with no server and no file. Most tests start from
 * the exchange that trigger() builds, change the fields they are about, and pass it through
 * recordingText or recordingEntryText. The result is then either read back with readRecording or
 * compared with what the JSON library makes of it. The reader is also given documents written by
 * hand, both usable and malformed. The tests share no state, so their order does not matter.
 */
#include "steamvr/driver/recording_format.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace vantrel::steamvr {
namespace {

// A complete, successful exchange with every part of the reply filled in. Expected texts further
// down contain its values literally, the port and the time stamp among them, so a change here has
// to be carried over to them.
RecordedExchange trigger() {
    RecordedExchange exchange;
    exchange.startedDateTime = "2026-12-18T01:02:03.456Z";
    exchange.method = "POST";
    exchange.port = 27015;
    exchange.path = "/api/debug/trigger";
    exchange.requestHeaders = {{"Host", "127.0.0.1:27015"},
                               {"Content-Type", "application/json"},
                               {"Content-Length", "0"},
                               {"Connection", "close"}};
    exchange.responded = true;
    exchange.status = 200;
    exchange.statusText = "OK";
    exchange.responseHeaders = {{"Content-Type", "application/json"}};
    exchange.responseBody = R"({"ok":true})";
    exchange.sendMs = 0.05;
    exchange.waitMs = 0.4;
    exchange.receiveMs = 0.01;
    exchange.operation = "debugTrigger";
    exchange.outcome = "Ok";
    return exchange;
}

// What is written reads back as it was, for bodies of every kind and for a failed exchange.
TEST(RecordingFormat, WhatIsWrittenReadsBack) {
    RecordedExchange binary = trigger();
    binary.method = "PUT";
    // The length is given because the body contains a zero byte: 6 bytes up to the inner value, 2
    // odd ones and 2 to close make 10. Without it the string would end after 7.
    binary.requestBody = std::string("{\"a\":\"\xff\x00\"}", 10);
    // The 14 bytes are 2 that are not UTF-8, 10 of text, the written zero and the literal's own
    // terminating zero, so zeros at the very end of a body are covered too.
    binary.responseBody = std::string("\x80\x81 not UTF-8\0", 14);
    RecordedExchange failed = trigger();
    failed.method = "GET";
    failed.path = "/api/status";
    // A failed exchange has no reply, so everything trigger() filled in for the reply is taken
    // back; only outcome and error tell what happened.
    failed.responded = false;
    failed.status = 0;
    failed.statusText.clear();
    failed.responseHeaders.clear();
    failed.responseBody.clear();
    failed.outcome = "NotListening";
    failed.error = "connection refused or not possible";

    const std::vector<RecordedExchange> written = {trigger(), binary, failed};
    const RecordingRead read = readRecording(recordingText(written));
    // ASSERT here and on the size below, because the loop indexes both lists with the same i.
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.exchanges.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordedExchange& a = written[i];
        const RecordedExchange& b = read.exchanges[i];
        EXPECT_EQ(b.startedDateTime, a.startedDateTime);
        EXPECT_EQ(b.method, a.method);
        EXPECT_EQ(b.host, a.host);
        EXPECT_EQ(b.port, a.port);
        EXPECT_EQ(b.path, a.path);
        EXPECT_EQ(b.requestBody, a.requestBody);
        EXPECT_EQ(b.responded, a.responded);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.statusText, a.statusText);
        EXPECT_EQ(b.responseBody, a.responseBody);
        // Asked for in lower case on one side and as written on the other, so the lookup must
        // ignore the case of header names. For the failed exchange neither side has the header.
        EXPECT_EQ(headerValue(b.responseHeaders, "content-type"),
                  headerValue(a.responseHeaders, "Content-Type"));
        EXPECT_EQ(b.requestHeaders.size(), a.requestHeaders.size());
        EXPECT_DOUBLE_EQ(b.waitMs, a.waitMs);
        EXPECT_EQ(b.operation, a.operation);
        EXPECT_EQ(b.outcome, a.outcome);
        EXPECT_EQ(b.error, a.error);
    }
}

// The document is HAR 1.2 with the members a HAR reader requires, and the tail is what an
// entry is written in place of.
TEST(RecordingFormat, DocumentHasTheHarMembers) {
    const std::string text = recordingText({trigger()});
    // Whoever adds an entry relies on the text ending in exactly these bytes, so nothing may
    // follow them, not even another line break.
    ASSERT_EQ(text.substr(text.size() - recordingTail().size()), recordingTail());
    const nlohmann::json document = nlohmann::json::parse(text);
    EXPECT_EQ(document["log"]["version"], "1.2");
    const nlohmann::json& entry = document["log"]["entries"].at(0);
    for (const char* key : {"startedDateTime", "time", "request", "response", "cache", "timings"}) {
        EXPECT_TRUE(entry.contains(key)) << key;
    }
    EXPECT_EQ(entry["request"]["url"], "http://127.0.0.1:27015/api/debug/trigger");
    EXPECT_EQ(entry["response"]["content"]["mimeType"], "application/json");
    EXPECT_EQ(entry["_vantrel"]["port"], 27015);
    EXPECT_EQ(entry["serverIPAddress"], "127.0.0.1");
    // The URL puts an IPv6 address in brackets; serverIPAddress takes only an address, so a host
    // named otherwise leaves it out.
    const struct {
        // The hosts after localhost resemble IPv4 addresses but are none: three parts, a part
        // above 255, five parts, an empty part. The address check therefore has to look at the
        // number of parts and at each value. The host that already has brackets must not get a
        // second pair in the URL, and loses them in the address.
        const char* host;
        const char* url;
        const char* address;  // null: no serverIPAddress
    } hosts[] = {
        {"127.0.0.1", "http://127.0.0.1:27015/api/debug/trigger", "127.0.0.1"},
        {"::1", "http://[::1]:27015/api/debug/trigger", "::1"},
        {"[::1]", "http://[::1]:27015/api/debug/trigger", "::1"},
        {"localhost", "http://localhost:27015/api/debug/trigger", nullptr},
        {"127.0.0", "http://127.0.0:27015/api/debug/trigger", nullptr},
        {"127.0.0.256", "http://127.0.0.256:27015/api/debug/trigger", nullptr},
        {"1.2.3.4.5", "http://1.2.3.4.5:27015/api/debug/trigger", nullptr},
        {"1..2.3", "http://1..2.3:27015/api/debug/trigger", nullptr},
    };
    for (const auto& host : hosts) {
        RecordedExchange named = trigger();
        named.host = host.host;
        // An entry's text is a JSON object by itself, so it can be parsed without the document
        // around it.
        const nlohmann::json written = nlohmann::json::parse(recordingEntryText(named));
        EXPECT_EQ(written["request"]["url"], host.url) << host.host;
        // value() gives "(none)" when the member is absent, so a null address in the table checks
        // that the member was left out, not that it is empty.
        EXPECT_EQ(written.value("serverIPAddress", "(none)"),
                  host.address == nullptr ? "(none)" : host.address)
            << host.host;
        // Port and path have to come back right for every host, also for ::1, which has colons of
        // its own besides the one before the port.
        const RecordingRead read = readRecording(recordingText({named}));
        ASSERT_TRUE(read.ok) << host.host;
        EXPECT_EQ(read.exchanges.at(0).port, 27015) << host.host;
        EXPECT_EQ(read.exchanges.at(0).path, "/api/debug/trigger") << host.host;
    }
    // Both sides are parsed first, so line breaks and the order of members do not count here; only
    // the content of a recording without entries does.
    EXPECT_EQ(nlohmann::json::parse(recordingText({})), nlohmann::json::parse(
                                                            R"({"log":{"version":"1.2",
        "creator":{"name":"vantrel","version":"0.1.0"},"entries":[]}})"));
}

// The entry is written by hand for speed; its text is the JSON library's, byte for byte: the
// same members in the same order, the same escapes, numbers and repairs of text that is not
// UTF-8: the expected text is what the library wrote for this exchange, and the library's
// writing of what it reads back from an entry is that entry.
TEST(RecordingFormat, EntryTextIsTheJsonLibrarysText) {
    RecordedExchange odd = trigger();
    odd.method = "PUT";
    odd.path = "/settings";
    odd.requestBody = "{\"a\":\"\\u0001\xc3\xa9\"}";
    odd.status = 400;
    // Of these, the quotes, the tab and byte 01 are escaped, while the slash and byte 7f are
    // written as they are.
    odd.statusText = "Bad \"Request\"\t/\x7f\x01";
    // A header value has no base64 form, so each of its two bytes that are not UTF-8 becomes one
    // replacement character. The original bytes are lost there.
    odd.responseHeaders = {{"Content-Type", "application/json"}, {"X-Odd", "\xff\xfe"}};
    // A body that is not UTF-8 is written as base64 instead, so it can be restored exactly. The
    // size stays that of the 2 raw bytes, not of the 4 characters written.
    odd.responseBody = std::string("\x80\x81", 2);
    odd.sendMs = 0.002;
    // The same double as 0.364, and the shortest form is the one expected. The entry's time is the
    // sum of the three phases: 0.002 + 0.364 + 0.0000001 = 0.3660001.
    odd.waitMs = 0.36399999999999999;
    odd.receiveMs = 1e-7;
    odd.outcome = "ValidationRejected";
    const std::string text = recordingEntryText(odd);
    EXPECT_EQ(text,
              R"({"startedDateTime":"2026-12-18T01:02:03.456Z","time":0.3660001,"request":)"
              R"({"method":"PUT","url":"http://127.0.0.1:27015/settings","httpVersion":"HTTP/1.1",)"
              R"("cookies":[],"headers":[{"name":"Host","value":"127.0.0.1:27015"},{"name":)"
              R"("Content-Type","value":"application/json"},{"name":"Content-Length","value":"0"},)"
              R"({"name":"Connection","value":"close"}],"queryString":[],"postData":{"mimeType":)"
              R"("application/json","text":"{\"a\":\"\\u0001é\"}"},"headersSize":-1,)"
              R"("bodySize":16},"response":{"status":400,"statusText":"Bad \"Request\"\t/)"
              "\x7f"
              R"(\u0001","httpVersion":"HTTP/1.1","cookies":[],"headers":[{"name":"Content-Type",)"
              R"("value":"application/json"},{"name":"X-Odd","value":"��"}],)"
              R"("content":{"size":2,"mimeType":"application/json","text":"gIE=","encoding":)"
              R"("base64"},"redirectURL":"","headersSize":-1,"bodySize":2},"cache":{},"timings":)"
              R"({"send":0.002,"wait":0.364,"receive":1e-07},"serverIPAddress":"127.0.0.1",)"
              R"("_vantrel":{"operation":"debugTrigger","outcome":"ValidationRejected",)"
              R"("port":27015}})");
    // ordered_json keeps the members in the order they were read; the plain json type sorts them
    // by name, and the comparison would fail on order alone.
    for (const RecordedExchange& exchange : {trigger(), odd}) {
        const std::string entry = recordingEntryText(exchange);
        EXPECT_EQ(common::jsonText(nlohmann::ordered_json::parse(entry)), entry);
    }
}

// Strings are scanned eight bytes at a time: an escape, a character beyond ASCII or a byte that
// is not UTF-8 at every place in and around a word is written as the JSON library writes it.
TEST(RecordingFormat, EveryPlaceInAWordIsEscapedAsTheJsonLibraryDoes) {
    // Covers escapes with a short form, control bytes, byte 7f that needs none, valid characters
    // of two and three bytes, a byte that can never occur in UTF-8 and a first byte without its
    // second. The zero byte is built by count because a literal would end at it.
    const std::string odd[] = {"\"",   "\\",   "\n",       std::string(1, '\0'),
                               "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                               "\xff", "\xc3"};
    for (const std::string& piece : odd) {
        // The filler is 18 long, so a piece goes to 19 places, from before the first letter to
        // behind the last. That is more than two words of eight: every position within a word
        // comes up, characters of several bytes also fall across a boundary, and the few bytes
        // left over at the end are reached.
        for (std::size_t at = 0; at <= 18; ++at) {
            std::string value(18, 'a');
            value.insert(at, piece);
            RecordedExchange exchange = trigger();
            exchange.statusText = value;
            // The member's name and the comma behind it are part of the search, so the match has
            // to be the whole value and not a piece of a longer one.
            const std::string expected =
                "\"statusText\":" + common::jsonText(nlohmann::json(value)) + ",";
            EXPECT_NE(recordingEntryText(exchange).find(expected), std::string::npos)
                << "piece "
                << common::jsonText(nlohmann::json::binary({piece.begin(), piece.end()})) << " at "
                << at;
        }
    }
}

// Others' HAR files: only a method, a URL and a status are needed; what is malformed is named.
TEST(RecordingFormat, ReadsOthersAndNamesWhatIsWrong) {
    // This entry has no time stamp, no headers, no timings and no _vantrel member, so host and
    // port can come only from the URL. The query stays part of the path.
    const RecordingRead foreign = readRecording(R"({"log":{"entries":[{"request":{"method":"GET",
        "url":"http://localhost:27016/api/state?x=1"},"response":{"status":503,
        "content":{"text":"e30=","encoding":"base64"}}}]}})");
    ASSERT_TRUE(foreign.ok) << foreign.error;
    EXPECT_EQ(foreign.exchanges.at(0).host, "localhost");
    EXPECT_EQ(foreign.exchanges.at(0).port, 27016);
    EXPECT_EQ(foreign.exchanges.at(0).path, "/api/state?x=1");
    EXPECT_EQ(foreign.exchanges.at(0).responseBody, "{}");

    // Each document with an entry lacks or spoils one thing and is otherwise usable, so the
    // message can only be about that. Entries are counted from 1 in messages, and the whole text
    // is compared, so a change of wording has to be made here too.
    const struct {
        const char* text;
        const char* error;
    } kBad[] = {
        {"{\"log\":{\"entries\":[", "not JSON"},
        {"[]", "not a HAR document: no log.entries list"},
        {R"({"log":{"entries":[{"request":{"method":"GET","url":"http://h:1/"},"response":{}}]}})",
         "entry 1: no response status"},
        {R"({"log":{"entries":[{"request":{"url":"http://h:1/"},"response":{"status":1}}]}})",
         "entry 1: no method or no URL"},
        {R"({"log":{"entries":[{"request":{"method":"GET","url":"http://h:1/"},
            "response":{"status":200,"content":{"text":"*","encoding":"base64"}}}]}})",
         "entry 1: response body marked base64 is not"},
    };
    for (const auto& bad : kBad) {
        const RecordingRead read = readRecording(bad.text);
        EXPECT_FALSE(read.ok) << bad.text;
        EXPECT_EQ(read.error, bad.error) << bad.text;
    }
}

}  // namespace
}  // namespace vantrel::steamvr
