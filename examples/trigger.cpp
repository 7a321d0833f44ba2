// Finds the Vantrel driver on a range of loopback ports, sends one synthetic trigger and prints
// the outcome. Usage: vantrel-example-trigger [FIRST_PORT [LAST_PORT]]: the driver's ports
// 27015-27025 by default, one port when only FIRST_PORT is given.
#include <cstdlib>
#include <iostream>
#include <string>

#include <vantrel/steamvr/driver/driver_api.h>
#include <vantrel/steamvr/driver/result_names.h>

namespace driver = vantrel::steamvr;

int main(int argc, char** argv) {
    const int first = argc > 1 ? std::atoi(argv[1]) : 27015;
    const int last = argc > 2 ? std::atoi(argv[2]) : (argc > 1 ? first : 27025);
    if (first < 1 || last < first || last > 65535) {
        std::cerr << "usage: vantrel-example-trigger [FIRST_PORT [LAST_PORT]]\n";
        return 2;
    }
    auto client = driver::createDriverApi("127.0.0.1", first, last);
    const driver::ConnectResult connected = client->connect();
    if (connected != driver::ConnectResult::Ok) {
        std::cout << "scan: " << driver::connectResultName(connected) << " ("
                  << client->getLastError() << ")\n";
        return 1;
    }
    std::cout << "scan: driver on port " << client->getPort() << "\n";
    const driver::TriggerResult triggered = client->debugTrigger();
    std::cout << "trigger: " << driver::triggerResultName(triggered) << "\n";
    return triggered == driver::TriggerResult::Ok ? 0 : 1;
}
