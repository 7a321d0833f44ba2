// The process's environment, read the same way on every system.
#pragma once

#include <string>

namespace vantrel::steamvr {

// The value of the environment variable `name` in UTF-8; empty when it is unset or empty.
std::string environmentVariable(const char* name);

}  // namespace vantrel::steamvr
