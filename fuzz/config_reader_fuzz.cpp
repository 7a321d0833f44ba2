// The configuration reader: any document either fails with the JSON library's exception or
// gives a record that serialises and reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config.h"
#include "fuzz/config_fields.h"
#include "fuzz/fuzz_check.h"

namespace {

using nlohmann::json;
using vantrel::common::Config;
using vantrel::fuzz::check;
using vantrel::fuzz::sameCarriedFields;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json document = json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
    Config config;
    try {
        config = vantrel::common::configFromJson(document);
    } catch (const json::exception&) {
        return 0;  // refused: the one way a document may fail
    }
    std::string text;
    try {
        text = vantrel::common::configToJson(config).dump();
    } catch (const json::exception&) {
        check(false, "an accepted record serialises");
    }
    const json again = json::parse(text, nullptr, false);
    check(!again.is_discarded(), "the written document is JSON");
    try {
        check(sameCarriedFields(vantrel::common::configFromJson(again), config),
              "the written document reads back to the same record");
    } catch (const json::exception&) {
        check(false, "the written document is accepted");
    }
    return 0;
}
