// The substitute driver's journal: one JSON object per line for every request and its reply,
// flushed after each line, so that a test can read what its program sent while the substitute
// runs.
//
// A line, with the keys in this order:
//   {"time":"2026-12-16T04:30:00.123Z","method":"PUT","path":"/settings",
//    "content_type":"application/json","request_body":"{...}","status":200,"dropped":false,
//    "reply_body":"{...}","elapsed_ms":0.412}
// "time" is when the request had arrived whole (UTC, milliseconds); "elapsed_ms" runs from then
// until the reply was ready. The line is in the file before the reply leaves, so a client that
// has its reply finds the line. A reply that was never sent (a drop fault, or the server
// stopping) has "status" 0, "dropped" true and an empty "reply_body". A request line that could
// not be read leaves "method" and "path" empty.
//
// Texts that are not valid UTF-8 ("path", "content_type", "request_body", "reply_body") are
// kept whole: the field then holds the text with each invalid byte replaced by U+FFFD, and a
// field beside it, named after it with "_base64" (e.g. "path_base64"), holds the exact bytes in
// standard base64 with padding. That field is present only for such texts.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/driver_sim/loopback_server.h"

namespace vantrel::sim {

// The journal line of one request, without its line end.
std::string journalLine(const HttpLogEntry& entry);

// Standard base64 (RFC 4648) with padding.
std::string base64(std::string_view bytes);

class RequestJournal {
public:
    // Opens `path` (UTF-8) for appending (creating it). False, with lastError(), when it cannot.
    bool open(const std::string& path);
    // Appends one line and flushes it; thread-safe. False, with lastError(), when the write
    // failed (a full disk, say); later lines are still tried.
    bool write(const HttpLogEntry& entry);
    std::string lastError() const;

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::ofstream file_;
    std::string lastError_;
};

}  // namespace vantrel::sim
