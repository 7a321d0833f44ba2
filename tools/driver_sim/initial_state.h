// The substitute driver's starting state from a JSON document (vantrel-driver-sim --state FILE),
// so that a test or a script can have it report any condition from its first reply.
//
// Every key is optional; the keys are those of the driver's replies (GET /health, /state and
// /devices), and "settings" holds the configuration document:
//   {"steamvr_running": false, "driver_loaded": true,
//    "driver_detection_active": true, "detection_state": "listening",
//    "driver_audio_enabled": true, "audio_device_id": "usb-mic", "audio_device_state": "missing",
//    "last_error": "audio device lost",
//    "devices": [{"id": "usb-mic", "name": "USB Microphone", "isDefault": true}],
//    "settings": {"version": 1, "detection": {"sensitivity": 0.5}}}
// "settings" is checked as PUT /settings checks it. An unknown key, a value of the wrong type or
// refused settings make the whole document refused.
#pragma once

#include <string>

#include "tools/driver_sim/driver_model.h"

namespace vantrel::sim {

// Applies the document `text` to `state` (a SimOptions' starting state, say). False, with
// `error` naming the key and the problem, when the document is refused; `state` is then left
// as it was.
bool applyStateDocument(const std::string& text, StartState& state, std::string& error);

// Reads the file at `path` and applies it; `error` then begins with the path.
bool applyStateFile(const std::string& path, StartState& state, std::string& error);

}  // namespace vantrel::sim
