// vantrelctl's settings input: each line is a KEY=VALUE; an accepted one carries a value of its
// field's type that, applied to a record, reads back unchanged. The whole input is also read as
// a configuration document, which gives a record or an error text and never throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/vantrelctl/settings_edit.h"

namespace {

using nlohmann::json;
using vantrel::fuzz::check;
using namespace vantrel::ctl;

bool hasType(const json& value, SettingType type) {
    switch (type) {
        case SettingType::Integer:
            return value.is_number_integer();
        case SettingType::Number:
            return value.is_number_float();
        case SettingType::Boolean:
            return value.is_boolean();
        case SettingType::Text:
            return value.is_string();
    }
    return false;
}

const SettingKey* keyOf(const std::string& path) {
    for (const SettingKey& key : settingKeys()) {
        if (key.path == path) {
            return &key;
        }
    }
    return nullptr;
}

json::json_pointer pointerOf(std::string path) {
    for (char& c : path) {
        c = c == '.' ? '/' : c;
    }
    return json::json_pointer("/" + path);
}

void checkAssignment(std::string_view line) {
    std::string error;
    const auto assignment = parseAssignment(line, error);
    if (!assignment) {
        check(!error.empty(), "a refused assignment says why");
        return;
    }
    const SettingKey* key = keyOf(assignment->path);
    check(key != nullptr, "an accepted assignment names a known key");
    check(hasType(assignment->value, key->valueType), "the value has the field's type");
    const vantrel::common::Config changed =
        applyAssignments(vantrel::common::Config{}, {*assignment});
    check(
        vantrel::common::configToJson(changed).at(pointerOf(assignment->path)) == assignment->value,
        "the assigned value reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        checkAssignment(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const ConfigDocument document = readConfigDocument(text);
    check(document.config.has_value() != !document.error.empty(),
          "a document gives a record or an error text");
    return 0;
}
