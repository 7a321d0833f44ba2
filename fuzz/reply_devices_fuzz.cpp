// The reader of GET /audio/devices replies: never more devices than the body has bytes.
#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto devices = vantrel::steamvr::readDevicesReply(vantrel::fuzz::replyBody(data, size));
    vantrel::fuzz::checkReading(devices);
    if (devices.record) {
        vantrel::fuzz::check(devices.record->size() <= size, "every device comes from the body");
    }
    return 0;
}
