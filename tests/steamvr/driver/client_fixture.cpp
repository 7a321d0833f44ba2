#include "tests/steamvr/driver/client_fixture.h"

#include "tests/support/ports.h"
#include "tests/support/set_up.h"

namespace vantrel::test {

void ClientFixture::startDriverAndClient() {
    port_ = takePort();  // a fresh port: no test meets another's lingering connections
    serveAndMakeClient();
}

void ClientFixture::serveAndMakeClient() {
    driver_.reset();  // stops it, so that nothing late of an earlier attempt is recorded
    driver_ = std::make_unique<CannedServer>(port_);
    ASSERT_TRUE(driver_->running()) << "cannot bind port " << port_;
    driver_->reply("GET", "/health", 200, "{}");
    api_ = steamvr::createDriverApi("127.0.0.1", port_, port_);
}

void ClientFixture::connectClient() {
    // A missed attempt starts the driver and the client again, so that the one that connects
    // leaves what a first-time connect leaves: one GET /health and no error text.
    bool first = true;
    ASSERT_TRUE(retrySetUp("connect to the canned driver on port " + std::to_string(port_), [&] {
        if (!first) {
            serveAndMakeClient();
        }
        first = false;
        return driver_->running() && api_->connect() == steamvr::ConnectResult::Ok;
    }));
    ASSERT_EQ(api_->getPort(), port_);
}

void ClientFixture::answerTooLate(const std::string& method, const std::string& path,
                                  std::chrono::milliseconds readTimeout) {
    driver_->reply(method, path,
                   CannedReply{200, "{}", readTimeout + std::chrono::milliseconds(250), ""});
}

std::unique_ptr<steamvr::IDriverApi> ClientFixture::clientWithoutDriver() const {
    const int unused = takePort();  // never listened on
    return steamvr::createDriverApi("127.0.0.1", unused, unused);
}

std::vector<RecordedRequest> ClientFixture::requestsTo(const std::string& method,
                                                       const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : driver_->requests()) {
        if (request.method == method && request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

}  // namespace vantrel::test
