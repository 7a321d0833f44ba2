// The doctor command: runs the diagnosis and prints it, one line (or one JSON object) per
// finding and the verdict last.
#pragma once

#include <ostream>

#include "tools/vantrelctl/commands.h"
#include "tools/vantrelctl/doctor.h"

namespace vantrel::ctl {

// "27016: HTTP 404 from nginx/1.22: another program holds this port", then
// "verdict: driver OK on port 27017".
void writeDiagnosisText(std::ostream& out, const Diagnosis& diagnosis);

// {"finding": "foreign", "severity": "info", "port": 27016, "text": ..., "advice": ...} per
// finding, then {"verdict": "driver_ok", "healthy": true, "port": 27017, "text": ...}; one per
// line. "advice" is null when there is none; "port" is null in a verdict without a driver.
void writeDiagnosisJson(std::ostream& out, const Diagnosis& diagnosis);

// Exit 0 only when the driver was found and is healthy.
int runDoctor(const CommandContext& ctx, const DoctorTarget& target);

}  // namespace vantrel::ctl
