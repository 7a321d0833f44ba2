// Reads the add-on's configuration record from its JSON document (standard input: the body of
// GET /settings, or {} for the defaults), changes one field and writes the document back.
#include <iostream>
#include <iterator>
#include <string>

#include <vantrel/common/config.h>
#include <nlohmann/json.hpp>

int main() {
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    vantrel::common::Config config;
    try {
        // Keys the document lacks keep their defaults; a value of the wrong type throws.
        config = vantrel::common::configFromJson(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "not a configuration document: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "sensitivity " << config.detection.sensitivity << ", cooldown "
              << config.detection.cooldownMs << " ms\n";

    config.detection.cooldownMs += 100;
    // The body of PUT /settings (IDriverApi::putSettings sends it for you).
    std::cout << vantrel::common::configToJson(config).dump() << "\n";
    return 0;
}
