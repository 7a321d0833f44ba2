// Texts of the driver client that the tests of several components expect to see.
#pragma once

namespace vantrel::test {

// The client's error text after a port scan on which nothing was listening.
constexpr const char* kNotListeningError =
    "Driver not listening on any port (ECONNREFUSED on all ports)";

// The client's error text after a port scan on which some port accepted but did not answer in
// time.
constexpr const char* kSlowError = "Driver responded slowly (timeout) on at least one port";

}  // namespace vantrel::test
