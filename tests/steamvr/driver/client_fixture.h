// A driver client whose port range is one port, with a canned driver on that port that answers
// GET /health so that the client can connect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "steamvr/driver/driver_api.h"
#include "tests/support/canned_server.h"
#include "tests/support/driver_texts.h"

namespace vantrel::test {

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override { startDriverAndClient(); }

    // A canned driver on the next port and a client for it, in place of the current ones.
    void startDriverAndClient();
    // Runs `check` once per case of `cases`, each with a driver and a client of its own, so that
    // no case meets what an earlier one left behind (a warm cache, a stopped driver).
    template <typename Cases, typename Check>
    void forEachWithFreshClient(const Cases& cases, Check check) {
        for (const auto& c : cases) {
            startDriverAndClient();
            if (HasFatalFailure()) {
                return;
            }
            check(c);
        }
    }

    // Set-up: connects the client to the canned driver, trying again on a busy machine (see
    // tests/support/set_up.h). Call it before giving the driver replies of its own: a second
    // attempt starts the driver again.
    void connectClient();
    // Stops the canned driver, so that its port refuses connections.
    void stopDriver() { driver_.reset(); }
    // Makes the canned driver answer this route only well after `readTimeout`.
    void answerTooLate(const std::string& method, const std::string& path,
                       std::chrono::milliseconds readTimeout);
    // A client for a port on which nothing listens.
    std::unique_ptr<steamvr::IDriverApi> clientWithoutDriver() const;
    // Requests of this method and path that the canned driver received.
    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const;

    int port_ = 0;
    std::unique_ptr<CannedServer> driver_;
    std::unique_ptr<steamvr::IDriverApi> api_;

private:
    // A canned driver on port_ that answers GET /health, and a fresh client for it.
    void serveAndMakeClient();
};

}  // namespace vantrel::test
