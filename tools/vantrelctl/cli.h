// The command line of vantrelctl: parses it, makes one driver client and runs one command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/vantrelctl/commands.h"

namespace vantrel::ctl {

constexpr const char* kDefaultHost = "127.0.0.1";

// "FIRST-LAST" (or one port) with 1 <= FIRST <= LAST <= 65535.
std::optional<std::pair<int, int>> parsePortRange(std::string_view text);

// Runs one command line; `args` leaves out the program name. Returns the exit code.
int runVantrelctl(const std::vector<std::string>& args, const CtlIo& io);

}  // namespace vantrel::ctl
