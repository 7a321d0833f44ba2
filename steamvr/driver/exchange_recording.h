// Recording every exchange of the client to a file (HAR 1.2, recording_format.h), for any
// program that uses the client: VANTREL_RECORD=FILE in the environment turns it on, read once
// per process; recordExchangesTo() overrides it (vantrelctl --record). Internal to the client.
//
// Each exchange is written once its operation knows its outcome, in the calling thread (the
// client starts no thread), as one more entry of FILE: a file that does not exist or is empty
// becomes a recording, an existing recording grows by the entry in place of its closing text,
// under an exclusive lock that every writing process takes (recording_file.h). A file that
// cannot be opened or written, or that is not a recording that ends as one, gets one warning
// on the log and is left alone: recording is off for the rest of the process (or until the
// next recordExchangesTo), and every operation goes on as it would without it.
#pragma once

#include <string>

#include "steamvr/driver/http_request.h"

namespace vantrel::steamvr {

// The environment variable that names the file every exchange is recorded to.
constexpr const char* kRecordEnvironmentVariable = "VANTREL_RECORD";

// Records every exchange from now on to `path` (UTF-8); an empty path turns recording off.
// Either way VANTREL_RECORD no longer counts.
void recordExchangesTo(const std::string& path);

// Back to what VANTREL_RECORD said when the process first asked.
void recordExchangesAsTheEnvironmentSays();

// Whether exchanges are being recorded: after the first call, one atomic load.
bool exchangeRecordingOn();

// Writes the exchange that `outcome` carries (nothing when it carries none: recording was off)
// as the entry of `operation` (the client's operation, "scan" for connect's probes) with the
// outcome value it came to (a result's name, result_names.h). The one place the client's
// operations hand their exchanges to the file.
void recordOutcome(const HttpOutcome& outcome, const char* operation, const char* result);

}  // namespace vantrel::steamvr
