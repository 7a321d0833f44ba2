/*
 * Checks that jsonText writes compact JSON and puts U+FFFD in place of bytes that are not UTF-8,
 * for both the sorted and the ordered json type.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>

namespace vantrel::common {
namespace {

TEST(JsonText, IsCompactAndRepairsTextThatIsNotUtf8) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json value;
        const char* expected;
    };
    // Some literals are split after a hex escape because the escape would otherwise take in the
    // following b as another hex digit. The cut sequence E2 97 gives one U+FFFD, not one per byte.
    const Case cases[] = {
        {"object without spaces", json{{"ok", true}, {"port", 27015}},
         R"({"ok":true,"port":27015})"},
        {"nested", json{{"a", json::array({1, json::object()})}}, R"({"a":[1,{}]})"},
        {"null", json(), "null"},
        {"valid UTF-8 as it is", json("\xE2\x97\x8F"), "\"\xE2\x97\x8F\""},
        {"a stray byte",
         json("/a\xFF"
              "b"),
         "\"/a\xEF\xBF\xBD"
         "b\""},
        {"a cut sequence", json{{"path", "\xE2\x97"}}, "{\"path\":\"\xEF\xBF\xBD\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonText(c.value), c.expected);
    }
}

// The plain json type would put "alpha" first; here the order of insertion must survive, and the
// repair must still work.
TEST(JsonText, KeepsTheMemberOrderOfAnOrderedValue) {
    nlohmann::ordered_json value;
    value["zeta"] = 1;
    value["alpha"] = "\xFF";
    EXPECT_EQ(jsonText(value), "{\"zeta\":1,\"alpha\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace vantrel::common
