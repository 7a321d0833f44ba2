// The substitute driver's request handling: a run of requests with arbitrary bodies against one
// driver model. Every reply has a known status and a JSON object body that is valid UTF-8, a
// refusal names what and why, and the settings the driver serves always pass its own checks and
// the client's reader. Any document the checks accept is already normalised.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config.h"
#include "fuzz/fuzz_check.h"
#include "tools/driver_sim/driver_model.h"
#include "tools/driver_sim/settings_validation.h"

namespace {

using nlohmann::json;
using vantrel::fuzz::check;
using namespace vantrel::sim;

bool isText(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string();
}

void checkReply(const ModelReply& reply) {
    check(reply.body.is_object(), "a reply body is a JSON object");
    try {
        (void)reply.body.dump();  // the strict writer: no text needs replacing
    } catch (const json::exception&) {
        check(false, "a reply body is valid UTF-8");
    }
    switch (reply.status) {
        case 200:
            return;
        case 400:
            check(isText(reply.body, "field") && isText(reply.body, "reason"),
                  "a 400 names the field and the reason");
            return;
        case 409:
        case 503:
            check(isText(reply.body, "error") && isText(reply.body, "reason"),
                  "a 409 or 503 names the error and the reason");
            return;
        default:
            check(false, "a reply has a known status");
    }
}

// Accepted settings are a fixed point of the checks.
void checkNormalised(const json& document) {
    const SettingsCheck first = checkSettings(document);
    if (first.error) {
        return;
    }
    const SettingsCheck second = checkSettings(first.settings);
    check(!second.error && second.settings == first.settings,
          "accepted settings pass the checks again unchanged");
}

void checkServedSettings(const DriverModel& model) {
    const ModelReply reply = model.settings();
    check(reply.status == 200, "GET /settings succeeds");
    checkNormalised(reply.body);
    check(!checkSettings(reply.body).error, "served settings pass the driver's checks");
    try {
        (void)vantrel::common::configFromJson(reply.body);
    } catch (const json::exception&) {
        check(false, "served settings are read by the client");
    }
}

ModelReply request(DriverModel& model, FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0: {
            const ModelReply reply = model.putSettings(input.ConsumeRandomLengthString(4096));
            checkServedSettings(model);
            return reply;
        }
        case 1:
            return model.trainingFinalize(input.ConsumeRandomLengthString(1024));
        case 2:
            return model.trainingRecompute(input.ConsumeRandomLengthString(1024));
        case 3:
            return model.trainingStart();
        case 4:
            return model.trainingCancel();
        case 5:
            return model.trigger();
        case 6:
            return model.clearError();
        case 7:
            model.collectSamples(input.ConsumeIntegral<std::uint64_t>());
            return model.trainingProgress();
        case 8:
            model.setAudioEnabled(input.ConsumeBool());
            return model.health();
        default:
            return model.state();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    StartState start;
    start.samplesPerSecond = 0.0;  // samples come only from the input: runs repeat exactly
    DriverModel model(start);
    for (int i = 0; i < 8 && input.remaining_bytes() > 0; ++i) {
        const std::string body = input.ConsumeRandomLengthString(4096);
        const json document = json::parse(body, nullptr, false);
        if (!document.is_discarded()) {
            checkNormalised(document);
        }
        checkReply(request(model, input));
    }
    checkServedSettings(model);
    const ModelReply progress = model.trainingProgress();
    checkReply(progress);
    const std::string state = progress.body.value("state", "");
    check(state == "idle" || state == "collecting" || state == "ready",
          "training is idle, collecting or ready");
    return 0;
}
