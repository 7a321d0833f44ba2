// The structural comparison of reply bodies, the ignore rules it applies, and the table of
// what varies per route, without a driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/driver_sim/driver_sim.h"
#include "tools/vantrelctl/drift_routes.h"
#include "tools/vantrelctl/json_drift.h"

namespace vantrel::ctl {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

// "kind pointer" for each difference, e.g. "changed /a/b".
std::vector<std::string> shown(const std::vector<BodyDifference>& differences) {
    std::vector<std::string> lines;
    for (const BodyDifference& difference : differences) {
        // For a difference at the root the pointer is empty, so the text ends in a blank: "type "
        // or "changed ".
        lines.push_back(std::string(bodyChangeName(difference.change)) + " " + difference.pointer);
    }
    return lines;
}

// Runs compareBodies with no ignore rules. A body that does not parse as JSON is not an error:
// "pong" against "ping" is one change at the root, and JSON against "a=1" is too.
TEST(BodyComparison, ReportsEachDifferenceAtItsPointer) {
    struct Case {
        const char* name;
        const char* recorded;
        const char* live;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"same content, other key order, 1 as 1.0",
         R"({"a":1,"b":[true,null]})",
         R"({"b":[true,null],"a":1.0})",
         {}},
        {"changed value", R"({"a":"x","b":2})", R"({"a":"y","b":2})", {"changed /a"}},
        {"changed number", R"({"a":0.5})", R"({"a":0.25})", {"changed /a"}},
        {"key added", R"({"a":1})", R"({"a":1,"b":{"c":2}})", {"added /b"}},
        {"key removed", R"({"a":1,"b":2})", R"({"a":1})", {"removed /b"}},
        {"changed type",
         R"({"a":"1","b":null,"c":{}})",
         R"({"a":1,"b":"x","c":[]})",
         {"type /a", "type /b", "type /c"}},
        {"nested, in key order",
         R"({"z":{"y":{"x":1}},"a":{"b":true}})",
         R"({"z":{"y":{"x":2}},"a":{"b":false}})",
         {"changed /a/b", "changed /z/y/x"}},
        {"array longer", R"({"l":[1,2]})", R"({"l":[1,2,3,4]})", {"added /l/2", "added /l/3"}},
        {"array shorter", R"({"l":[1,2,3]})", R"({"l":[1]})", {"removed /l/1", "removed /l/2"}},
        {"inside an array's element",
         R"({"devices":[{"id":"a"},{"id":"b","name":"B"}]})",
         R"({"devices":[{"id":"a"},{"id":"b","name":"C"}]})",
         {"changed /devices/1/name"}},
        {"keys escaped as pointer tokens",
         R"({"a/b":1,"m~n":1})",
         R"({"a/b":2,"m~n":2})",
         {"changed /a~1b", "changed /m~0n"}},
        {"root of another type", R"({})", R"([])", {"type "}},
        {"root value", R"(3)", R"(4)", {"changed "}},
        {"texts that differ", "pong", "ping", {"changed "}},
        {"texts alike", "pong", "pong", {}},
        {"JSON against text", R"({"a":1})", "a=1", {"changed "}},
        {"both empty", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ElementsAreArray checks the order as well as the content. Differences come out by sorted
        // key, not by place in the body: /a/b stands before /z/y/x although "z" is written first.
        EXPECT_THAT(shown(compareBodies(c.recorded, c.live, {})), ElementsAreArray(c.expected));
    }
}

TEST(BodyComparison, CarriesBothValuesOfADifference) {
    const auto differences = compareBodies(R"({"a":"x","r":[1]})", R"({"a":2,"n":true})", {});
    // The entries are read by index below, so a wrong count has to end the test here. Sorted by
    // key they are /a, /n and /r, with added and removed keys mixed in one sequence.
    ASSERT_EQ(differences.size(), 3u);
    EXPECT_EQ(differences[0].recorded, "x");
    // A change of type keeps each side in its own JSON type: the text "x" against the number 2.
    EXPECT_EQ(differences[0].live, 2);
    EXPECT_EQ(differences[1].live, true);  // /n added
    // The side that lacks the key is null. A null value alone therefore does not say "absent"; the
    // difference's change, added or removed, does.
    EXPECT_TRUE(differences[1].recorded.is_null());
    EXPECT_EQ(differences[2].recorded, BodyValue::array({1}));  // /r removed
    EXPECT_TRUE(differences[2].live.is_null());

    // A value keeps its members in the body's order.
    const auto ordered = compareBodies(R"({"o":{"z":1,"a":2}})", "{}", {});
    ASSERT_EQ(ordered.size(), 1u);
    // Compared as dumped text so that member order counts: "z" has to stay ahead of "a", although
    // the differences themselves are sorted by key.
    EXPECT_EQ(ordered[0].recorded.dump(), R"({"z":1,"a":2})");

    // Once one body is not JSON, both sides are carried as raw text. The live side is thus a
    // string holding {"ok":1}, not an object with a member "ok".
    const auto text = compareBodies("pong", R"({"ok":1})", {});
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].recorded, "pong");
    EXPECT_EQ(text[0].live, R"({"ok":1})");
}

// The two scopes differ in what they silence. Values hides a changed value at or below the pointer
// but still reports added, removed and retyped entries; Everything hides those as well.
TEST(BodyComparison, IgnoredPointersCoverTheirSubtreeToTheirScope) {
    const std::vector<IgnoredPointer> values = {{"/t", IgnoreScope::Values}};
    const std::vector<IgnoredPointer> everything = {{"/p", IgnoreScope::Everything}};
    struct Case {
        const char* name;
        const char* recorded;
        const char* live;
        std::vector<IgnoredPointer> ignored;
        std::vector<std::string> expected;
    };
    // Matching goes token by token on the escaped pointer. "/p" does not cover "/pq", and "/a~1b"
    // means the single key "a/b", so a difference at /a/b, the key "b" inside "a", is still
    // reported. The empty pointer covers the root, even where one body is not JSON.
    const Case cases[] = {
        {"values: a changed value", R"({"t":1,"u":1})", R"({"t":2,"u":2})", values, {"changed /u"}},
        {"values: a changed value below", R"({"t":{"a":[1]}})", R"({"t":{"a":[2]}})", values, {}},
        {"values: a changed type still counts", R"({"t":"1"})", R"({"t":1})", values, {"type /t"}},
        {"values: a key removed or added still counts",
         R"({"t":{"a":1}})",
         R"({"t":{"b":1}})",
         values,
         {"removed /t/a", "added /t/b"}},
        {"values: the key itself removed still counts",
         R"({"t":1})",
         R"({})",
         values,
         {"removed /t"}},
        {"everything: all below is left out",
         R"({"p":{"a":1,"b":"x"}})",
         R"({"p":{"b":2,"c":3}})",
         everything,
         {}},
        {"everything: the key itself added", R"({})", R"({"p":[1]})", everything, {}},
        {"a pointer covers whole tokens only",
         R"({"pq":1,"p":1})",
         R"({"pq":2,"p":2})",
         everything,
         {"changed /pq"}},
        {"the whole body", R"({"a":1})", "not JSON", {{"", IgnoreScope::Everything}}, {}},
        {"escaped keys",
         R"({"a/b":1,"a":{"b":1}})",
         R"({"a/b":2,"a":{"b":2}})",
         {{"/a~1b", IgnoreScope::Everything}},
         {"changed /a/b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(shown(compareBodies(c.recorded, c.live, c.ignored)),
                    ElementsAreArray(c.expected));
    }
}

// A pointer is empty or starts with '/', and a '~' in it has to be followed by 0 or 1. "/" and
// "//" are valid: their tokens are empty keys.
TEST(JsonPointer, TellsPointersFromOtherText) {
    for (const char* pointer : {"", "/", "/a", "/a/0/b", "/a~0b~1c", "//"}) {
        EXPECT_TRUE(isJsonPointer(pointer)) << pointer;
    }
    for (const char* text : {"a", "a/b", "/a~", "/a~2", "/~x/b", "#/a"}) {
        EXPECT_FALSE(isJsonPointer(text)) << text;
    }
    // The '~' has to be escaped before the '/'. In the other order the '~' of a fresh "~1" would
    // be escaped again, giving "a~01b~0c".
    EXPECT_EQ(pointerToken("a/b~c"), "a~1b~0c");
}

// A rule for a route the driver does not have, or a pointer that is not one, would leave out
// nothing: what varies would show as drift.
TEST(DriftRoutes, EveryIgnoreRuleNamesARouteOfTheDriverAndAPointer) {
    const std::vector<std::string> routes = sim::routeNames();
    for (const IgnoreRule& rule : ignoreRules()) {
        SCOPED_TRACE(std::string(rule.method) + " " + rule.path + " " + rule.pointer);
        // Route names are the method, a blank and the path, so a rule is joined the same way
        // before the lookup.
        EXPECT_THAT(routes, Contains(std::string(rule.method) + " " + rule.path));
        EXPECT_TRUE(isJsonPointer(rule.pointer));
        // The empty pointer passes isJsonPointer, yet as a rule it would cover the whole body and
        // hide drift of the whole route. It therefore needs a check of its own.
        EXPECT_FALSE(std::string(rule.pointer).empty());
    }
}

TEST(DriftRoutes, ARouteGetsItsRulesAndEveryExtraPointer) {
    // The extra pointers apply whatever the route is. They follow the route's own rules and get
    // the scope Everything, which is shown as " all" below.
    const auto pointers = ignoredPointers("GET", "/state", {"/x", "/y/z"});
    std::vector<std::string> shownPointers;
    for (const IgnoredPointer& pointer : pointers) {
        shownPointers.push_back(pointer.pointer +
                                (pointer.scope == IgnoreScope::Values ? " values" : " all"));
    }
    EXPECT_THAT(shownPointers, ElementsAreArray({"/trigger_count values", "/last_trigger_at all",
                                                 "/x all", "/y/z all"}));
    // A route without rules, and with no extra pointers given, gets an empty list and so a full
    // comparison.
    EXPECT_EQ(ignoredPointers("PUT", "/settings", {}).size(), 0u);
}

}  // namespace
}  // namespace vantrel::ctl
