// The reader of GET /settings replies: a record it gives, written as the body of a PUT, reads
// back to the same record.
#include "common/config.h"
#include "fuzz/config_fields.h"
#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vantrel::steamvr::readSettingsReply;
    const auto settings = readSettingsReply(vantrel::fuzz::replyBody(data, size));
    vantrel::fuzz::checkReading(settings);
    if (settings.record) {
        const auto again =
            readSettingsReply(vantrel::common::configToJson(*settings.record).dump());
        vantrel::fuzz::check(
            again.record && vantrel::fuzz::sameCarriedFields(*again.record, *settings.record),
            "the settings written back read as the same record");
    }
    return 0;
}
