/*
 * Copies getenv's text into an owned string, turning null, which std::string cannot take, into
 * empty.
 */
#include <cstdlib>

#include "steamvr/driver/environment.h"

namespace vantrel::steamvr {

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace vantrel::steamvr
