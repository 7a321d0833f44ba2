// The reader of a rejection's texts (400, 409, 503): the reason is read the same way whichever
// key names the rejected thing, and a body that is not JSON leaves both texts empty.
#include <nlohmann/json.hpp>

#include "fuzz/reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vantrel::fuzz::check;
    using vantrel::steamvr::readRejectionReply;
    const std::string body = vantrel::fuzz::replyBody(data, size);
    const auto field = readRejectionReply(body, "field");
    check(field.reason == readRejectionReply(body, "error").reason,
          "a rejection's reason is read the same way for every status");
    if (!nlohmann::json::accept(body)) {
        check(!field.error && !field.reason, "a body that is not JSON gives no texts");
    }
    return 0;
}
