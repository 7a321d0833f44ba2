// POSIX systems report a refused loopback connect at once: nothing to prepare.
#include "steamvr/driver/loopback_connect.h"

namespace vantrel::steamvr {

bool prepareLoopbackConnect(std::uintptr_t, std::string&) {
    return true;
}

}  // namespace vantrel::steamvr
