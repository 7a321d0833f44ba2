/*
 * Runs the diagnosis and prints it as text or as JSON lines. runDoctor finishes diagnose before
 * anything is written, hands the result to one of the two writers, and takes the exit code from
 * the verdict alone, so the output form has no effect on it.
 */
#include "tools/vantrelctl/doctor_report.h"

#include "common/json_text.h"
#include "tools/vantrelctl/record_json.h"

namespace vantrel::ctl {
namespace {

Json orNull(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

// Port 0 means that no driver was found, so it becomes null rather than a number a reader might
// take for a port.
Json orNull(int port) {
    return port == 0 ? Json() : Json(port);
}

// One line; a text that is not valid UTF-8 (a Server header, say) is repaired, not refused.
void writeLine(std::ostream& out, const Json& object) {
    out << common::jsonText(object) << "\n";
}

}  // namespace

void writeDiagnosisText(std::ostream& out, const Diagnosis& diagnosis) {
    for (const Finding& finding : diagnosis.findings) {
        out << finding.port << ": " << finding.text
            << (finding.advice.empty() ? "" : ": " + finding.advice) << "\n";
    }
    out << "verdict: " << diagnosis.verdict.text << "\n";
}

void writeDiagnosisJson(std::ostream& out, const Diagnosis& diagnosis) {
    for (const Finding& finding : diagnosis.findings) {
        writeLine(out, Json{{"finding", findingName(finding.kind)},
                            {"severity", severityName(finding.severity)},
                            {"port", finding.port},
                            {"text", finding.text},
                            {"advice", orNull(finding.advice)}});
    }
    const Verdict& verdict = diagnosis.verdict;
    writeLine(out, Json{{"verdict", verdictName(verdict.kind)},
                        {"healthy", verdict.healthy()},
                        {"port", orNull(verdict.port)},
                        {"text", verdict.text}});
}

int runDoctor(const CommandContext& ctx, const DoctorTarget& target) {
    const Diagnosis diagnosis = diagnose(target);
    if (ctx.json) {
        writeDiagnosisJson(ctx.io.out, diagnosis);
    } else {
        writeDiagnosisText(ctx.io.out, diagnosis);
    }
    // Warnings do not fail the command: a driver with training in progress still gives kExitOk if
    // nothing worse was found.
    return diagnosis.verdict.healthy() ? kExitOk : kExitFailed;
}

}  // namespace vantrel::ctl
