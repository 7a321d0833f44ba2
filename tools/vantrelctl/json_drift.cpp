/*
 * Compares two reply bodies and lists where they differ. compareBodies parses both texts, has
 * Comparison walk the two documents together while it builds the pointer of each place, and then
 * drops the differences that the ignored pointers cover. If either text is not JSON, the walk is
 * replaced by a plain text comparison. The small functions at the end check and build pointers and
 * name types and changes for the report.
 */
#include "tools/vantrelctl/json_drift.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vantrel::ctl {
namespace {

using json = BodyValue;

// The JSON type of a value: the library's three kinds of number are one.
json::value_t jsonType(const json& value) {
    // Without this, a reply that turns 1 into 1.0 would be reported as a change of type.
    const json::value_t type = value.type();
    return type == json::value_t::number_integer || type == json::value_t::number_unsigned
               ? json::value_t::number_float
               : type;
}

bool covers(const std::string& rule, const std::string& pointer) {
    // The character after the prefix must end a token: "/a" covers "/a/0", but in "/ab" it meets a
    // "b". The empty rule covers every pointer, since each is empty or starts with "/". When the
    // pointer is shorter than the rule the first test fails, so the index is in range.
    return pointer.compare(0, rule.size(), rule) == 0 &&
           (pointer.size() == rule.size() || pointer[rule.size()] == '/');
}

bool isIgnored(const BodyDifference& difference, const std::vector<IgnoredPointer>& ignored) {
    return std::any_of(ignored.begin(), ignored.end(), [&](const IgnoredPointer& rule) {
        // With scope Values, a key that appears, disappears or changes type is still reported.
        return covers(rule.pointer, difference.pointer) &&
               (rule.scope == IgnoreScope::Everything || difference.change == BodyChange::Value);
    });
}

// Walks two documents side by side and notes each difference.
class Comparison {
public:
    explicit Comparison(std::vector<BodyDifference>& out) : out_(out) {}

    void values(const json& recorded, const json& live, const std::string& at) {
        // A change of type ends the walk at this place, so an object that became an array gives
        // one difference and none for its members.
        if (jsonType(recorded) != jsonType(live)) {
            note(BodyChange::Type, at, recorded, live);
        } else if (recorded.is_object()) {
            objects(recorded, live, at);
        } else if (recorded.is_array()) {
            arrays(recorded, live, at);
        } else if (recorded != live) {
            note(BodyChange::Value, at, recorded, live);
        }
    }

private:
    void objects(const json& recorded, const json& live, const std::string& at) {
        // The set joins the keys of both sides, visits each once and sorts them, so the report
        // does not depend on the order in which either body has its members.
        std::set<std::string> keys;
        for (const auto& [key, value] : recorded.items()) {
            keys.insert(key);
        }
        for (const auto& [key, value] : live.items()) {
            keys.insert(key);
        }
        for (const std::string& key : keys) {
            const std::string below = at + "/" + pointerToken(key);
            const auto before = recorded.find(key);
            const auto after = live.find(key);
            // Each key comes from at least one side, so if it is missing here the recorded side
            // has it and `before` can be dereferenced. Presence is what counts: a key whose value
            // became null is not removed.
            if (after == live.end()) {
                note(BodyChange::Removed, below, *before, nullptr);
            } else if (before == recorded.end()) {
                note(BodyChange::Added, below, nullptr, *after);
            } else {
                values(*before, *after, below);
            }
        }
    }

    void arrays(const json& recorded, const json& live, const std::string& at) {
        // Elements are matched by index, not by content: [1,2,3] against [1,3] gives 2 -> 3 at /1
        // and a removed 3 at /2.
        const std::size_t common = std::min(recorded.size(), live.size());
        for (std::size_t i = 0; i < common; ++i) {
            values(recorded[i], live[i], at + "/" + std::to_string(i));
        }
        for (std::size_t i = common; i < recorded.size(); ++i) {
            note(BodyChange::Removed, at + "/" + std::to_string(i), recorded[i], nullptr);
        }
        for (std::size_t i = common; i < live.size(); ++i) {
            note(BodyChange::Added, at + "/" + std::to_string(i), nullptr, live[i]);
        }
    }

    void note(BodyChange change, const std::string& at, const json& recorded, const json& live) {
        // Both values are copied into the result, so it stays valid after the parsed documents are
        // gone.
        out_.push_back({change, at, recorded, live});
    }

    std::vector<BodyDifference>& out_;
};

}  // namespace

std::vector<BodyDifference> compareBodies(const std::string& recorded, const std::string& live,
                                          const std::vector<IgnoredPointer>& ignored) {
    std::vector<BodyDifference> differences;
    // With exceptions off, a text that is not JSON gives a discarded value, which is tested below.
    const json before = json::parse(recorded, nullptr, /*allow_exceptions=*/false);
    const json after = json::parse(live, nullptr, /*allow_exceptions=*/false);
    if (before.is_discarded() || after.is_discarded()) {
        if (recorded != live) {
            // Both texts are stored as JSON strings at the empty pointer. Only an ignored ""
            // covers this difference; a rule such as "/a" does not.
            differences.push_back({BodyChange::Value, "", json(recorded), json(live)});
        }
    } else {
        Comparison(differences).values(before, after, "");
    }
    // Filtering comes after the walk and keeps the order. A rule for "/a/b" does not hide the
    // removal of "/a", because that difference lies above it.
    differences.erase(std::remove_if(differences.begin(), differences.end(),
                                     [&](const BodyDifference& difference) {
                                         return isIgnored(difference, ignored);
                                     }),
                      differences.end());
    return differences;
}

bool isJsonPointer(std::string_view text) {
    if (!text.empty() && text.front() != '/') {
        return false;
    }
    // Each "~" must be followed by 0 or 1, so "/a~1b" passes, while "/a~" and "/a~2" fail.
    for (std::size_t at = text.find('~'); at != std::string_view::npos;
         at = text.find('~', at + 1)) {
        if (at + 1 >= text.size() || (text[at + 1] != '0' && text[at + 1] != '1')) {
            return false;
        }
    }
    return true;
}

std::string pointerToken(std::string_view key) {
    std::string token;
    token.reserve(key.size());
    // Escaping in a single pass keeps the "~" of an escape from being escaped again: "a/b" becomes
    // "a~1b", and a key that already reads "~1" becomes "~01".
    for (const char c : key) {
        if (c == '~') {
            token += "~0";
        } else if (c == '/') {
            token += "~1";
        } else {
            token += c;
        }
    }
    return token;
}

const char* jsonTypeName(const json& value) {
    // jsonType turns both integer kinds into number_float, so their cases are listed only to name
    // every value of the enum.
    switch (jsonType(value)) {
        case json::value_t::null:
        case json::value_t::discarded:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "number";
        case json::value_t::string:
            return "string";
        case json::value_t::array:
        case json::value_t::binary:
            return "array";
        case json::value_t::object:
            return "object";
    }
    return "null";
}

// The JSON report uses these names as its "kind" values, so renaming one changes the output that
// scripts read.
const char* bodyChangeName(BodyChange change) {
    switch (change) {
        case BodyChange::Added:
            return "added";
        case BodyChange::Removed:
            return "removed";
        case BodyChange::Type:
            return "type";
        case BodyChange::Value:
            return "changed";
    }
    return "changed";
}

}  // namespace vantrel::ctl
