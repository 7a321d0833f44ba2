// The port allocator every test program shares: fresh ports in order, and a block that runs out
// fails the test without handing out a port of another program's block.
#include "tests/support/ports.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

bool insideBlock(const Ports& ports) {
    return ports.first >= kPortBlock.first && ports.last() <= kPortBlock.last();
}

TEST(Ports, HandsOutFreshRunsUntilTheBlockIsUsedUpThenFailsTheTest) {
    const Ports first = takePorts(2);
    EXPECT_EQ(first.first, kPortBlock.first);
    EXPECT_EQ(first.range(), std::to_string(first.first) + "-" + std::to_string(first.first + 1));
    EXPECT_EQ(takePort(), first.last() + 1);

    Ports over;
    EXPECT_NONFATAL_FAILURE(over = takePorts(kPortBlock.count - 2), "are used up");
    EXPECT_TRUE(insideBlock(over)) << over.range();
    Ports tooMany;
    EXPECT_NONFATAL_FAILURE(tooMany = takePorts(kPortBlock.count + 1), "are used up");
    EXPECT_TRUE(insideBlock(tooMany)) << tooMany.range();
}

}  // namespace
}  // namespace vantrel::test
