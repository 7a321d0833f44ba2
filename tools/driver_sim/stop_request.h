// The user's request to stop a foreground program: SIGINT or SIGTERM on POSIX; Ctrl-C,
// Ctrl-Break or closing the console window on Windows (through a console control handler).
#pragma once

#include <string>

namespace vantrel::sim {

// Takes the stop requests over from their default handling (which ends the process at once).
// Call it before any thread starts, so that on POSIX every thread inherits the blocked signals.
void watchForStopRequests();

// Blocks until a stop request arrives and names it ("SIGTERM", "Ctrl-C", ...). After it returns
// the program has a few seconds to finish and return from main; on Windows a closed console
// waits for that, so the exit code is main's.
std::string waitForStopRequest();

}  // namespace vantrel::sim
