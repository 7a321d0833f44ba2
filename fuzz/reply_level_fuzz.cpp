// The reader of GET /telemetry/level replies: a level it gives holds finite numbers.
#include <cmath>

#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto level = vantrel::steamvr::readLevelReply(vantrel::fuzz::replyBody(data, size));
    vantrel::fuzz::checkReading(level);
    if (level.record) {
        vantrel::fuzz::check(
            std::isfinite(level.record->rmsNormalized) && std::isfinite(level.record->dbfs),
            "a level record holds finite numbers");
    }
    return 0;
}
