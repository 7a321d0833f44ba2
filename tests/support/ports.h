// Loopback ports for a test program. ctest runs programs in parallel, so CMake gives every
// program that listens a block of its own (vantrel_add_test(... PORTS n), tests/CMakeLists.txt):
// consecutive ports from VANTREL_TEST_PORT_BASE (default 28000) up, clear of 27015-27025, where a
// real driver or the substitute may be listening, and below the system's ephemeral ports. Tests
// take their ports from the block here, each run of ports once, so that no test meets another
// test's lingering sockets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#if !defined(VANTREL_TEST_FIRST_PORT) || !defined(VANTREL_TEST_PORT_COUNT)
#error "This test program has no port block: give it PORTS in its vantrel_add_test."
#endif

namespace vantrel::test {

// A run of consecutive ports.
struct Ports {
    int first = 0;
    int count = 0;

    int last() const { return first + count - 1; }
    int operator[](int index) const { return first + index; }
    // "first-last", as the programs' --ports option takes a range.
    std::string range() const { return std::to_string(first) + "-" + std::to_string(last()); }
};

// This program's whole block.
constexpr Ports kPortBlock{VANTREL_TEST_FIRST_PORT, VANTREL_TEST_PORT_COUNT};

// The next `count` ports of the block, never handed out before in this process. When the block
// runs out, the running test fails and the ports come from the start of the block again, so a
// test never strays into another program's block.
inline Ports takePorts(int count) {
    static std::mutex mutex;
    static int next = 0;
    const std::lock_guard<std::mutex> lock(mutex);
    if (next + count > kPortBlock.count) {
        ADD_FAILURE() << "the test ports " << kPortBlock.range() << " are used up (" << count
                      << " more asked for): raise PORTS in this program's vantrel_add_test";
        next = 0;
        count = std::min(count, kPortBlock.count);
    }
    const Ports ports{kPortBlock.first + next, count};
    next += count;
    return ports;
}

inline int takePort() {
    return takePorts(1).first;
}

}  // namespace vantrel::test
