// Calls into the stand-in runtime library and prints its answer.
#include <cstdio>

#ifdef _WIN32
#define PROBE_IMPORT __declspec(dllimport)
#else
#define PROBE_IMPORT
#endif

extern "C" PROBE_IMPORT int probeStandInAnswer();

int main() {
    std::printf("stand-in answers %d\n", probeStandInAnswer());
    return 0;
}
