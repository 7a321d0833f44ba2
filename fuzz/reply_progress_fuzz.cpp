// The reader of GET /training/progress replies: a threshold preview it gives holds finite
// numbers.
#include <cmath>

#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto progress = vantrel::steamvr::readProgressReply(vantrel::fuzz::replyBody(data, size));
    vantrel::fuzz::checkReading(progress);
    // A failed reading, or a record without a preview, has nothing more to check.
    if (progress.record && progress.record->thresholdsPreview) {
        const auto& preview = *progress.record->thresholdsPreview;
        // The profile summary's mean and deviation count as well as the two thresholds: a single
        // NaN or infinity among the four aborts the run.
        vantrel::fuzz::check(std::isfinite(preview.sensitivity) &&
                                 std::isfinite(preview.energyThreshold) &&
                                 std::isfinite(preview.spectralProfileSummary.mean) &&
                                 std::isfinite(preview.spectralProfileSummary.stddev),
                             "a training preview holds finite numbers");
    }
    return 0;
}
