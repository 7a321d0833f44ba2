// Stop requests on POSIX: SIGINT and SIGTERM, blocked in every thread and taken by sigwait.
#include <pthread.h>
#include <signal.h>

#include "tools/driver_sim/stop_request.h"

namespace vantrel::sim {
namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void watchForStopRequests() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that goes away mid-reply must not end the server.
    signal(SIGPIPE, SIG_IGN);
}

std::string waitForStopRequest() {
    const sigset_t set = stopSignals();
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    return number == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace vantrel::sim
