// The code names of the client's result enumerations ("Ok", "ConnectionRefused", ...), as the
// command line and the tests print them.
#pragma once

#include "driver_api.h"

namespace vantrel::steamvr {

const char* actionStatusName(ActionStatus status);
const char* triggerResultName(TriggerResult result);
const char* connectResultName(ConnectResult result);

}  // namespace vantrel::steamvr
