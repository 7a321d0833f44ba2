// docs/driver-api.yaml against the code: the routes the client sends and the routes the
// substitute answers must be the document's, method for method, and the document's version the
// project's. The document is read with a line reader that relies on its fixed layout: under
// "paths:", a path two spaces in ("  /state:"), each of its methods four spaces in ("    get:").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "steamvr/driver/driver_routes.h"
#include "tools/driver_sim/driver_sim.h"

namespace {

using Routes = std::set<std::string>;

// "METHOD /path" for every operation under "paths:".
Routes documentRoutes(const std::string& text) {
    static const std::set<std::string> kMethods = {"get", "put", "post", "delete", "patch"};
    Routes routes;
    std::istringstream lines(text);
    std::string line;
    std::string path;
    bool inPaths = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != ' ' && line[0] != '#') {
            inPaths = line == "paths:";
            continue;
        }
        if (!inPaths || line.size() < 4 || line.back() != ':') {
            continue;
        }
        if (line.compare(0, 3, "  /") == 0) {
            path = line.substr(2, line.size() - 3);
        } else if (line.compare(0, 4, "    ") == 0 && line[4] != ' ' && !path.empty()) {
            std::string method = line.substr(4, line.size() - 5);
            if (kMethods.count(method) != 0) {
                std::transform(method.begin(), method.end(), method.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                routes.insert(method + " " + path);
            }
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
    for (const std::string& route : a) {
        if (b.count(route) == 0) {
            text += (text.empty() ? "" : ", ") + route;
        }
    }
    return text.empty() ? "none" : text;
}

void expectSameRoutes(const std::vector<std::string>& code, const std::string& whose) {
    const Routes document = documentRoutes(documentText());
    ASSERT_FALSE(document.empty()) << "no routes read from " << VANTREL_DRIVER_API_DOCUMENT;
    const Routes table(code.begin(), code.end());
    EXPECT_EQ(table, document) << whose
                               << " names routes the document lacks: " << missing(table, document)
                               << "\nthe document names routes " << whose
                               << " lacks: " << missing(document, table);
}

TEST(DriverApiDocument, ReaderTakesOnlyTheOperationsUnderPaths) {
    const std::string text =
        "openapi: 3.1.0\n"
        "paths:\n"
        "  /state:\n"
        "    summary: not a method\n"
        "    get:\n"
        "      responses:\n"
        "        post:\n"
        "  /settings:\r\n"
        "    parameters: []\n"
        "    get:\r\n"
        "    put:\n"
        "components:\n"
        "  /other:\n"
        "    post:\n";
    EXPECT_EQ(documentRoutes(text), (Routes{"GET /state", "GET /settings", "PUT /settings"}));
}

TEST(DriverApiDocument, ClientSendsExactlyTheDocumentsRoutes) {
    expectSameRoutes(vantrel::steamvr::clientRouteNames(), "the client");
}

TEST(DriverApiDocument, SubstituteAnswersExactlyTheDocumentsRoutes) {
    expectSameRoutes(vantrel::sim::routeNames(), "the substitute");
}

TEST(DriverApiDocument, VersionIsTheProjects) {
    const std::string text = documentText();
    EXPECT_NE(text.find("\n  version: " VANTREL_PROJECT_VERSION "\n"), std::string::npos)
        << "info.version of " << VANTREL_DRIVER_API_DOCUMENT << " is not "
        << VANTREL_PROJECT_VERSION;
}

}  // namespace
