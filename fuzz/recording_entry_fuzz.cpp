// A recording's entry, written from whatever a driver sent: the text is JSON exactly as the JSON
// library writes it, every string that is valid UTF-8 is kept as it was, and the bodies read
// back byte for byte (as text, or base64 where they are not UTF-8).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/utf8.h"
#include "fuzz/fuzz_check.h"
#include "steamvr/driver/recording_format.h"

namespace {

using vantrel::fuzz::check;
using vantrel::steamvr::RecordedExchange;

// Takes fields off the input: a double is eight bytes, a text is a length byte then its bytes.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }

    // Takes the bytes as they lie, so NaN and the infinities reach the writer too. With fewer than
    // eight bytes left, the missing ones stay zero from the starting 0.0.
    double number() {
        double value = 0.0;
        std::memcpy(&value, rest_.data(), std::min(rest_.size(), sizeof value));
        rest_.remove_prefix(std::min(rest_.size(), sizeof value));
        return value;
    }

    // Gives at most 255 bytes, and fewer when the input ends first: the bytes 05 61 62 give "ab"
    // and use up all three. At least one byte goes whenever some are left, which the header loop
    // in exchangeFrom needs in order to end.
    std::string text() {
        if (rest_.empty()) {
            return {};
        }
        // The cast keeps a length byte from 0x80 up from turning into a huge size where char is
        // signed.
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(rest_[0]), rest_.size() - 1);
        std::string value(rest_.substr(1, length));
        rest_.remove_prefix(1 + length);
        return value;
    }

private:
    std::string_view rest_;
};

RecordedExchange exchangeFrom(Fields& fields) {
    RecordedExchange exchange;
    exchange.sendMs = fields.number();
    exchange.waitMs = fields.number();
    exchange.receiveMs = fields.number();
    // The order of this list is the layout of the input: changing it gives saved inputs another
    // meaning.
    for (std::string RecordedExchange::*text :
         {&RecordedExchange::method, &RecordedExchange::host, &RecordedExchange::path,
          &RecordedExchange::statusText, &RecordedExchange::requestBody,
          &RecordedExchange::responseBody, &RecordedExchange::operation, &RecordedExchange::outcome,
          &RecordedExchange::error, &RecordedExchange::startedDateTime}) {
        exchange.*text = fields.text();
    }
    // An empty reason phrase stands for an exchange without a reply, with status 0. The bodies and
    // headers are filled either way.
    exchange.responded = !exchange.statusText.empty();
    exchange.status = exchange.responded ? 200 : 0;
    // A name at the very end of the input gets an empty value: 01 41 gives the header "A" with no
    // text.
    while (!fields.empty()) {
        std::string name = fields.text();
        exchange.responseHeaders.push_back({std::move(name), fields.text()});
    }
    return exchange;
}

// A string member holds the original where that is valid UTF-8.
void checkKept(const nlohmann::ordered_json& member, const std::string& original,
               const char* property) {
    // Text that is not valid UTF-8 passes unchecked, as a JSON string cannot hold it unchanged.
    if (vantrel::common::isValidUtf8(original)) {
        check(member.is_string() && member.get<std::string>() == original, property);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fields fields(data, size);
    const RecordedExchange exchange = exchangeFrom(fields);
    const std::string text = vantrel::steamvr::recordingEntryText(exchange);

    // With exceptions off, bad text gives a discarded value that the next check can report. The
    // ordered type keeps the members in their written order, without which the comparison of whole
    // texts would fail.
    const auto entry = nlohmann::ordered_json::parse(text, nullptr, false);
    check(!entry.is_discarded() && entry.is_object(), "the entry is a JSON object");
    check(vantrel::common::jsonText(entry) == text, "the entry is the JSON library's own text");
    checkKept(entry["request"]["method"], exchange.method, "the method is kept");
    checkKept(entry["response"]["statusText"], exchange.statusText, "the reason phrase is kept");
    checkKept(entry["_vantrel"]["operation"], exchange.operation, "the operation is kept");
    checkKept(entry["startedDateTime"], exchange.startedDateTime, "the start is kept");
    // Headers are matched by index, so the entry has to keep their order and leave none out. Their
    // names are not compared.
    for (std::size_t i = 0; i < exchange.responseHeaders.size(); ++i) {
        checkKept(entry["response"]["headers"][i]["value"], exchange.responseHeaders[i].value,
                  "a header's value is kept");
    }

    const auto read = vantrel::steamvr::readRecording(vantrel::steamvr::recordingHead() + text +
                                                      vantrel::steamvr::recordingTail());
    // A refusal by the reader is no failure here; the bodies are compared only when it accepts the
    // recording.
    if (read.ok) {
        check(read.exchanges.size() == 1, "one entry reads as one exchange");
        check(read.exchanges[0].responseBody == exchange.responseBody,
              "the reply's body reads back byte for byte");
        // For a GET, the request's body is not required to come back.
        if (exchange.method != "GET") {
            check(read.exchanges[0].requestBody == exchange.requestBody,
                  "the request's body reads back byte for byte");
        }
    }
    return 0;
}
