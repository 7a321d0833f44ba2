// Whether a host names this machine's loopback interface, told from its text alone (no name
// lookup): an IPv4 address of 127.0.0.0/8 in dotted decimal, the IPv6 address ::1 (also in
// brackets), or the name "localhost" in any case.
#pragma once

#include <string>

namespace vantrel::steamvr {

bool isLoopbackHost(const std::string& host);

}  // namespace vantrel::steamvr
