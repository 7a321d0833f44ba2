// The reader of GET /health replies, and the detection flag read from the same body: the flag
// is the record's, and false whenever the record cannot be read.
#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::steamvr;
    using vantrel::fuzz::check;
    const std::string body = vantrel::fuzz::replyBody(data, size);
    const auto health = readHealthReply(body);
    vantrel::fuzz::checkReading(health);
    if (health.record) {
        check(health.record->ok, "a readable health reply says the driver answered");
    }
    check(readDetectionActiveReply(body) == (health.record && health.record->detectionActive),
          "the detection flag agrees with the health reply");
    return 0;
}
