// The reader of GET /health replies, and the detection flag read from the same body: the flag
// reads its one key, so it agrees with the record whenever the record can be read, and is false
// for a body that is not JSON.
#include <nlohmann/json.hpp>

#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::steamvr;
    using vantrel::fuzz::check;
    const std::string body = vantrel::fuzz::replyBody(data, size);
    const auto health = readHealthReply(body);
    vantrel::fuzz::checkReading(health);
    const bool detectionActive = readDetectionActiveReply(body);
    if (health.record) {
        check(health.record->ok, "a readable health reply says the driver answered");
        check(detectionActive == health.record->detectionActive,
              "the detection flag agrees with a readable health reply");
    }
    if (!nlohmann::json::accept(body)) {
        check(!detectionActive, "a body that is not JSON reads as detection off");
    }
    return 0;
}
