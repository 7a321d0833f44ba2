// How a reply body differs from the one recorded: keys added or removed, types and values
// changed, each at its JSON Pointer (RFC 6901) into the body. Objects are compared key by key
// (their order does not count), arrays element by element (a longer or shorter array shows as
// elements added or removed at its end). A body that is not JSON on either side is compared as
// text: a changed text is one changed value at "" (the whole body).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::ctl {

enum class BodyChange : std::int32_t {
    Added = 0,    // in the live body only
    Removed = 1,  // in the recorded body only
    Type = 2,     // another JSON type (null, boolean, number, string, array, object)
    Value = 3,    // same type, another value; numbers compare by value (1 equals 1.0)
};

// A value as the body had it, its object members in the body's order.
using BodyValue = nlohmann::ordered_json;

struct BodyDifference {
    BodyChange change = BodyChange::Value;
    std::string pointer;  // "" is the whole body
    BodyValue recorded;   // null for Added
    BodyValue live;       // null for Removed
};

enum class IgnoreScope : std::int32_t {
    Values = 0,      // values at or below the pointer may differ; keys and types still count
    Everything = 1,  // nothing at or below the pointer counts
};

struct IgnoredPointer {
    std::string pointer;
    IgnoreScope scope = IgnoreScope::Everything;
};

// The differences, in document order (object keys sorted), with those that `ignored` covers
// left out. A pointer covers itself and everything below it: "/a" covers "/a" and "/a/0", not
// "/ab".
std::vector<BodyDifference> compareBodies(const std::string& recorded, const std::string& live,
                                          const std::vector<IgnoredPointer>& ignored);

// True for "" and for "/" followed by tokens in which "~" is only ever "~0" or "~1".
bool isJsonPointer(std::string_view text);

// A key as one pointer token: "~" as "~0", "/" as "~1".
std::string pointerToken(std::string_view key);

// "null", "boolean", "number", "string", "array" or "object".
const char* jsonTypeName(const BodyValue& value);

// "added", "removed", "type", "changed".
const char* bodyChangeName(BodyChange change);

}  // namespace vantrel::ctl
