// Texts of the driver client that the tests of several components expect to see.
#pragma once

namespace vantrel::test {

// The client's error text after a port scan on which nothing was listening.
constexpr const char* kNotListeningError =
    "Driver not listening on any port (ECONNREFUSED on all ports)";

}  // namespace vantrel::test
