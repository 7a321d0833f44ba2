#include "steamvr/driver/driver_api.h"

#include <gtest/gtest.h>

namespace vantrel::steamvr {
namespace {

TEST(DriverApi, FreshClientIsNotConnected) {
    auto api = createDriverApi("127.0.0.1", 28100, 28102);
    EXPECT_FALSE(api->isConnected());
    EXPECT_EQ(api->getPort(), 0);
    EXPECT_EQ(api->getLastError(), "");
}

}  // namespace
}  // namespace vantrel::steamvr
