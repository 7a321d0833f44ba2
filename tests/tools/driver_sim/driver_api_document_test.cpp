// docs/driver-api.yaml against the code: the routes the client sends and the routes the
// substitute answers must be the document's, method for method; the statuses the client tells
// apart on a route must be those the document lists for it; the document's version must be the
// project's. The document is read with a line reader that relies on its fixed layout: under
// "paths:", a path two spaces in ("  /state:"), each of its methods four spaces in ("    get:"),
// and under a method's "      responses:" each status eight spaces in ("        '409':").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "steamvr/driver/driver_routes.h"
#include "tools/driver_sim/driver_sim.h"

namespace {

using Routes = std::map<std::string, std::set<int>>;  // "METHOD /path": listed statuses

bool indentedBy(const std::string& line, std::size_t spaces) {
    return line.size() > spaces && line.compare(0, spaces, std::string(spaces, ' ')) == 0 &&
           line[spaces] != ' ';
}

// The text of a "key:" line without its indentation, colon and quotes.
std::string keyOf(const std::string& line) {
    std::string key = line.substr(line.find_first_not_of(' '));
    key.pop_back();
    key.erase(std::remove(key.begin(), key.end(), '\''), key.end());
    return key;
}

// Every operation under "paths:" with the numeric statuses of its responses.
Routes documentRoutes(const std::string& text) {
    static const std::set<std::string> kMethods = {"get", "put", "post", "delete", "patch"};
    Routes routes;
    std::istringstream lines(text);
    std::string line;
    std::string path;
    std::set<int>* operation = nullptr;
    bool inPaths = false;
    bool inResponses = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != ' ' && line[0] != '#') {
            inPaths = line == "paths:";
            continue;
        }
        if (!inPaths || line.empty() || line.back() != ':') {
            continue;
        }
        const std::string key = keyOf(line);
        if (indentedBy(line, 2)) {
            path = key;
            operation = nullptr;
        } else if (indentedBy(line, 4) && !path.empty()) {
            operation = nullptr;
            if (kMethods.count(key) != 0) {
                std::string method = key;
                std::transform(method.begin(), method.end(), method.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                operation = &routes[method + " " + path];
            }
        } else if (indentedBy(line, 6)) {
            inResponses = key == "responses";
        } else if (indentedBy(line, 8) && operation && inResponses && key.size() == 3 &&
                   std::all_of(key.begin(), key.end(),
                               [](unsigned char c) { return std::isdigit(c) != 0; })) {
            operation->insert(std::stoi(key));
        }
    }
    return routes;
}

std::string documentText() {
    std::ifstream file(VANTREL_DRIVER_API_DOCUMENT, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The routes in `a` that `b` lacks, one line.
std::string missing(const Routes& a, const Routes& b) {
    std::string text;
    for (const auto& route : a) {
        if (b.count(route.first) == 0) {
            text += (text.empty() ? "" : ", ") + route.first;
        }
    }
    return text.empty() ? "none" : text;
}

std::string statusList(const std::set<int>& statuses) {
    std::string text;
    for (int status : statuses) {
        text += (text.empty() ? "" : " ") + std::to_string(status);
    }
    return text;
}

Routes documentRoutes() {
    return documentRoutes(documentText());
}

void expectSameRoutes(const Routes& code, const std::string& whose) {
    const Routes document = documentRoutes();
    ASSERT_FALSE(document.empty()) << "no routes read from " << VANTREL_DRIVER_API_DOCUMENT;
    std::set<std::string> codeNames;
    std::set<std::string> documentNames;
    for (const auto& route : code) {
        codeNames.insert(route.first);
    }
    for (const auto& route : document) {
        documentNames.insert(route.first);
    }
    EXPECT_EQ(codeNames, documentNames)
        << whose << " names routes the document lacks: " << missing(code, document)
        << "\nthe document names routes " << whose << " lacks: " << missing(document, code);
}

TEST(DriverApiDocument, ReaderTakesTheOperationsUnderPathsWithTheirStatuses) {
    const std::string text =
        "openapi: 3.1.0\n"
        "paths:\n"
        "  /state:\n"
        "    summary: not a method\n"
        "    get:\n"
        "      x-note:\n"
        "        '300':\n"
        "      responses:\n"
        "        '200':\n"
        "          description: ok\n"
        "        default:\n"
        "  /settings:\r\n"
        "    parameters:\n"
        "      responses:\n"
        "        '500':\n"
        "    get:\r\n"
        "      responses:\n"
        "        '200':\n"
        "    put:\n"
        "      responses:\n"
        "        '200':\n"
        "        '400':\n"
        "components:\n"
        "  /other:\n"
        "    post:\n";
    EXPECT_EQ(
        documentRoutes(text),
        (Routes{{"GET /state", {200}}, {"GET /settings", {200}}, {"PUT /settings", {200, 400}}}));
}

TEST(DriverApiDocument, ClientSendsExactlyTheDocumentsRoutes) {
    expectSameRoutes(vantrel::steamvr::clientRoutes(), "the client");
}

// A status the document lists but the client takes as a plain failure, or the reverse, would
// let a driver and the client disagree on a refusal.
TEST(DriverApiDocument, ClientTellsApartTheStatusesTheDocumentListsForEachRoute) {
    const Routes document = documentRoutes();
    for (const auto& [route, statuses] : vantrel::steamvr::clientRoutes()) {
        const auto it = document.find(route);
        if (it != document.end()) {
            EXPECT_EQ(statusList(statuses), statusList(it->second)) << route;
        }
    }
}

TEST(DriverApiDocument, SubstituteAnswersExactlyTheDocumentsRoutes) {
    Routes substitute;
    for (const std::string& name : vantrel::sim::routeNames()) {
        substitute[name];
    }
    expectSameRoutes(substitute, "the substitute");
}

TEST(DriverApiDocument, VersionIsTheProjects) {
    const std::string text = documentText();
    EXPECT_NE(text.find("\n  version: " VANTREL_PROJECT_VERSION "\n"), std::string::npos)
        << "info.version of " << VANTREL_DRIVER_API_DOCUMENT << " is not "
        << VANTREL_PROJECT_VERSION;
}

}  // namespace
