// The stand-in runtime library of openvr_sdk_test.sh: one function of its own, nothing of the
// SDK's.
#ifdef _WIN32
#define STAND_IN_EXPORT __declspec(dllexport)
#else
#define STAND_IN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" STAND_IN_EXPORT int probeStandInAnswer() {
    return 42;
}
