// The reader of GET /state replies: a last-trigger time, when read, is a whole second.
#include <chrono>

#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto state = vantrel::steamvr::readStateReply(vantrel::fuzz::replyBody(data, size));
    vantrel::fuzz::checkReading(state);
    if (state.record && state.record->lastTriggerAt) {
        const auto since = state.record->lastTriggerAt->time_since_epoch();
        vantrel::fuzz::check(since == std::chrono::floor<std::chrono::seconds>(since),
                             "a last-trigger time is a whole second");
    }
    return 0;
}
