// The driver client's reply readers, each given the same body: every reader either gives its
// record or a failure text, never crashes, and readers that share rules agree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "steamvr/driver/driver_replies.h"

namespace {

using vantrel::fuzz::check;
using namespace vantrel::steamvr;

template <typename Record>
void checkReading(const ReplyReading<Record>& reading, const char* property) {
    check(reading.record.has_value() || !reading.failure.empty(), property);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    const auto health = readHealthReply(body);
    checkReading(health, "a health reply gives a record or a failure");
    // The detection flag is the health record's, and false whenever the record fails.
    check(readDetectionActiveReply(body) == (health.record && health.record->detectionActive),
          "the detection flag agrees with the health reply");

    checkReading(readStateReply(body), "a state reply gives a record or a failure");
    checkReading(readDevicesReply(body), "a devices reply gives a list or a failure");
    const auto level = readLevelReply(body);
    checkReading(level, "a level reply gives a record or a failure");
    checkReading(readSettingsReply(body), "a settings reply gives a record or a failure");
    const auto progress = readProgressReply(body);
    checkReading(progress, "a progress reply gives a record or a failure");

    if (level.record) {
        check(std::isfinite(level.record->rmsNormalized) && std::isfinite(level.record->dbfs),
              "a level record holds finite numbers");
    }
    if (progress.record && progress.record->thresholdsPreview) {
        const ThresholdsPreview& preview = *progress.record->thresholdsPreview;
        check(std::isfinite(preview.sensitivity) && std::isfinite(preview.energyThreshold),
              "a training preview holds finite numbers");
    }

    // The reason does not depend on which key names the rejected thing.
    check(readRejectionReply(body, "field").reason == readRejectionReply(body, "error").reason,
          "a rejection's reason is read the same way for every status");
    return 0;
}
