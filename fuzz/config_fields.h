// Whether two configuration records agree on every field their JSON document carries; the
// others never leave their defaults on a path through JSON.
#pragma once

#include "common/config.h"

namespace vantrel::fuzz {

inline bool sameCarriedFields(const common::Config& a, const common::Config& b) {
    return a.version == b.version && a.audio.bufferSizeMs == b.audio.bufferSizeMs &&
           a.detection.sensitivity == b.detection.sensitivity &&
           a.detection.minDurationMs == b.detection.minDurationMs &&
           a.detection.cooldownMs == b.detection.cooldownMs &&
           a.detection.fftSize == b.detection.fftSize &&
           a.steamvr.dashboardClickEnabled == b.steamvr.dashboardClickEnabled &&
           a.steamvr.customActionBinding == b.steamvr.customActionBinding &&
           a.training.dataFile == b.training.dataFile &&
           a.shownTrayNotification == b.shownTrayNotification;
}

}  // namespace vantrel::fuzz
