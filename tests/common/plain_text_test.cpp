/*
 * Checks the joining of a list with commas and the replacement of each occurrence of a placeholder
 * in a text.
 */
#include "common/plain_text.h"

#include <gtest/gtest.h>

namespace vantrel::common {
namespace {

TEST(PlainText, JoinsWithCommas) {
    EXPECT_EQ(joinedWithCommas({}), "");
    EXPECT_EQ(joinedWithCommas({"GET /health"}), "GET /health");
    // An empty item is kept, so both separators around it remain.
    EXPECT_EQ(joinedWithCommas({"a", "", "c"}), "a, , c");
}

TEST(PlainText, FillsEveryPlaceholderAndLeavesTheValuesAlone) {
    struct Case {
        const char* name;
        const char* text;
        const char* value;
        const char* expected;
    };
    // An inserted value is not searched again. With {route} inside the value, a search restarting
    // at the same place would never end.
    const Case cases[] = {
        {"once", "no route {route}", "GET /x", "no route GET /x"},
        {"twice", "{route} and {route}", "a", "a and a"},
        {"absent", "the request could not be served", "x", "the request could not be served"},
        {"a value holding the placeholder", "{route}!", "{route}{route}", "{route}{route}!"},
        {"an empty value", "[{route}]", "", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because fillPlaceholder changes the string it is given.
        std::string text = c.text;
        fillPlaceholder(text, "{route}", c.value);
        EXPECT_EQ(text, c.expected);
    }
}

}  // namespace
}  // namespace vantrel::common
