// The diff's per-route data against the documents that show it: its table of what is left out
// against the one in docs/vantrelctl.md, and its time-outs against those docs/driver-api.yaml
// gives each route (x-vantrel-timeouts, the longest pair where a route has several).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tools/vantrelctl/drift_routes.h"

namespace vantrel::ctl {
namespace {

// A file that cannot be opened gives an empty string, not an error; the tests below then fail on
// the missing content.
std::string fileText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The rows of the first table after the "## diff" heading, as written.
std::set<std::string> documentedRules(const std::string& page) {
    std::set<std::string> rows;
    // Without the heading, find returns npos and substr throws std::out_of_range, which fails the
    // test.
    std::istringstream lines(page.substr(page.find("\n## diff")));
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        const bool row = line.rfind('|', 0) == 0;
        // The first line that is not a row ends the table, so later tables on the page are not
        // read. Text between the heading and the table is passed over, as inTable is still false.
        if (inTable && !row) {
            break;
        }
        inTable = inTable || row;
        // Leaves out the table's heading row and the dashes below it.
        if (row && line.rfind("| Route ", 0) != 0 && line.rfind("|---", 0) != 0) {
            rows.insert(line);
        }
    }
    return rows;
}

TEST(DriftDocument, ThePageShowsTheTableOfWhatIsLeftOut) {
    std::set<std::string> rules;
    for (const IgnoreRule& rule : ignoreRules()) {
        // Builds the row exactly as the page must have it, in the form "| GET /path | pointer |
        // value | why |"; a different space is a difference. Both sides are sets, so the order of
        // the rows is free.
        rules.insert(std::string("| ") + rule.method + " " + rule.path + " | " + rule.pointer +
                     " | " + (rule.scope == IgnoreScope::Values ? "value" : "all") + " | " +
                     rule.why + " |");
    }
    EXPECT_EQ(documentedRules(fileText(VANTREL_CTL_PAGE)), rules);
}

// "250ms" or "2s".
std::chrono::microseconds durationOf(const std::string& text) {
    // stoll stops at the first letter: "250ms" gives 250 and then 250000 microseconds, "2s" gives
    // 2 and then 2000000.
    const long long number = std::stoll(text);
    return text.find("ms") != std::string::npos ? std::chrono::milliseconds(number)
                                                : std::chrono::seconds(number);
}

TEST(DriftDocument, EachRouteGetsTheLongestTimeOutsTheDocumentGivesIt) {
    std::istringstream lines(fileText(VANTREL_DRIVER_API_DOCUMENT));
    const std::regex pair(R"(\[(\d+m?s), (\d+m?s)\])");
    // Path and method are kept from earlier lines until a time-out line needs them. The document
    // is read by indentation, not as YAML: two spaces for a path, four for a method, six for the
    // time-outs.
    std::string path;
    std::string method;
    int routes = 0;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, std::regex(R"(  (/\S*):\s*)"))) {
            path = line.substr(2, line.find(':') - 2);
        } else if (std::regex_match(line, std::regex(R"(    (get|put|post):\s*)"))) {
            // In "    get:" the colon is at 7, so 7 - 4 = 3 characters remain: "get", then "GET".
            method = line.substr(4, line.find(':') - 4);
            std::transform(method.begin(), method.end(), method.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        } else if (line.rfind("      x-vantrel-timeouts:", 0) == 0) {
            // Starts at zero, and each half grows on its own: [100ms, 2s] and [250ms, 1s] give 250
            // ms to connect and 2 s to read.
            steamvr::RequestTimeouts longest{};
            for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it) {
                longest.connect = std::max(longest.connect, durationOf((*it)[1]));
                longest.read = std::max(longest.read, durationOf((*it)[2]));
            }
            const steamvr::RequestTimeouts used = routeTimeouts(method, path);
            EXPECT_EQ(used.connect.count(), longest.connect.count()) << method << " " << path;
            EXPECT_EQ(used.read.count(), longest.read.count()) << method << " " << path;
            ++routes;
        }
    }
    // Without this, a document whose layout no longer matches the patterns would pass with nothing
    // compared.
    EXPECT_GT(routes, 0) << "no x-vantrel-timeouts read from " << VANTREL_DRIVER_API_DOCUMENT;
}

}  // namespace
}  // namespace vantrel::ctl
