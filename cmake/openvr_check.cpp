// The program cmake/OpenVR.cmake builds to decide whether an OpenVR SDK can be used: the VR
// input's SDK adapter, compiled against the SDK's header and linked with its library.
#include "steamvr/input/sdk_openvr_runtime.h"

int main() {
    return vantrel::steamvr::createSdkOpenVRRuntime() != nullptr ? 0 : 1;
}
