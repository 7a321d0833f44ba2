// The recording format: HAR 1.2 (the HTTP Archive of browsers' developer tools), one entry per
// exchange with the driver, and the project's own fields under "_vantrel". The client writes
// it, the substitute replays it and vantrelctl compares a driver against it; all three read
// and write it here, so this module depends on neither the client nor the substitute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::steamvr {

struct RecordedHeader {
    std::string name;
    std::string value;
};

// One exchange as it went over the wire. Bodies are the bytes sent and read (a reply body is
// held up to the client's cap); a body that is not valid UTF-8 is stored in base64.
struct RecordedExchange {
    std::string startedDateTime;  // ISO 8601 in UTC with milliseconds: "2026-12-18T01:02:03.456Z"
    std::string method;           // "GET", "POST", "PUT"
    std::string host = "127.0.0.1";
    int port = 0;
    std::string path;  // the request target as sent: "/api/status"
    std::vector<RecordedHeader> requestHeaders;
    std::string requestBody;  // empty for a GET
    bool responded = false;   // false: no reply came (a transport failure); HAR status 0
    int status = 0;
    std::string statusText;  // the reply's reason phrase: "OK"
    std::vector<RecordedHeader> responseHeaders;
    std::string responseBody;
    // HAR timings in milliseconds: writing the request, waiting for the reply's first byte,
    // reading the rest of it.
    double sendMs = 0.0;
    double waitMs = 0.0;
    double receiveMs = 0.0;
    // "_vantrel": what the client made of the exchange.
    std::string operation;  // the client's operation: "debugTrigger", "getState", "scan", ...
    std::string outcome;    // its outcome value: "Ok", "NotListening", "Rejected", ...
    std::string error;      // why no reply came, when none did
};

// The value of the first header of that name (compared without case), or empty.
std::string headerValue(const std::vector<RecordedHeader>& headers, const std::string& name);

// The document's text up to its first entry, and after its last: a recording is
// recordingHead() + entries joined by recordingSeparator() + recordingTail(). The tail is the
// same for every recording, so that an entry can be added in place of it.
const std::string& recordingHead();
const std::string& recordingSeparator();
const std::string& recordingTail();

// One entry's JSON text, on one line, members in a fixed order.
std::string recordingEntryText(const RecordedExchange& exchange);

// A whole recording's text.
std::string recordingText(const std::vector<RecordedExchange>& exchanges);

struct RecordingRead {
    bool ok = false;
    std::string error;  // why not, when not ok: "not JSON: ...", "entry 3: no response status"
    std::vector<RecordedExchange> exchanges;  // in the order recorded
};

// Reads a HAR 1.2 document: ours, or any other whose entries carry a method, a URL and a
// response status. Never throws.
RecordingRead readRecording(const std::string& text);

// Reads the file at `path` (UTF-8, common::utf8Path). Never throws.
RecordingRead readRecordingFile(const std::string& path);

}  // namespace vantrel::steamvr
