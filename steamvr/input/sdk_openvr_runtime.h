// The runtime layer over the OpenVR SDK; built only where CMake finds the SDK.
#pragma once

#include <memory>

#include "steamvr/input/openvr_runtime.h"

namespace vantrel::steamvr {

std::unique_ptr<IOpenVRRuntime> createSdkOpenVRRuntime();

}  // namespace vantrel::steamvr
