// A raw-socket HTTP peer on 127.0.0.1 that answers every request well until told to fail in one
// of the ways a driver, a proxy or a hostile peer can: refuse, stall, drip, cut, reset, or send
// replies that are malformed, unexpected or far too long. The one fixture for a port that
// misbehaves: a silent port is Fault::NeverAnswer, a port whose connect times out is
// Fault::ConnectTimeout.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace vantrel::test {

enum class Fault : int {
    None = 0,             // 200 with a small JSON object
    Refused = 1,          // nothing listens
    ConnectTimeout = 2,   // the accept queue is full: the TCP connection is never established
    NeverAnswer = 3,      // accepts, reads the request, stays silent
    DripFeed = 4,         // a valid 200 reply, 8 bytes every 100 ms, far longer than any time-out
    CloseInHeaders = 5,   // closes in the middle of the header lines
    CloseInBody = 6,      // closes after part of a body of announced length
    Reset = 7,            // resets the connection instead of answering
    GarbageStatus = 8,    // a status line that is not HTTP
    Redirect = 9,         // 302 to another place
    NotJson = 10,         // 200 whose body is not JSON
    TopLevelArray = 11,   // 200 whose body is a JSON array
    HugeBody = 12,        // 200 with a 10 MiB JSON body
    DeeplyNested = 13,    // 200 whose object holds arrays nested 100000 deep
    NoContent = 14,       // 204
    Http10NoLength = 15,  // HTTP/1.0 200 without Content-Length: the body ends with the connection
    DripBody = 16,        // the head of a valid 200 reply at once, then its body like DripFeed
    HeaderFlood = 17,     // a status line, then a million header lines as fast as they go
    HugeContentLength = 18,   // 200 announcing 10^12 bytes, a few sent, then close
    BadLengthNegative = 19,   // 200 whose Content-Length is negative
    BadLengthText = 20,       // 200 whose Content-Length is not a number
    BadLengthOverflow = 21,   // 200 whose Content-Length is 2^64 + 1 (1 where it wraps)
    BadChunkSize = 22,        // a chunked 200 whose first chunk size is past 2^64
    MalformedChunkSize = 23,  // a chunked 200 whose first chunk size is not hexadecimal
    NoContinue = 24,          // never sends "100 Continue": waits for the body, then answers 200
    BigBody200 = 25,          // 200 with a 17 MiB JSON body
    EndlessBody = 26,         // 200 announcing 10^12 bytes, then data as fast as the client reads
    EndlessChunks = 27,       // a chunked 200 whose chunks never end, as fast as the client reads
};

// The name of a fault, for test names.
const char* faultName(Fault fault);

// The small object that Fault::None (and the readable faults) carry: detection active.
constexpr const char* kFaultServerBody = "{\"driver_detection_active\":true}";

class FilledBacklog;

class FaultServer {
public:
    // Serves `fault` from the start (see setFault).
    explicit FaultServer(int port, Fault fault = Fault::None);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // The port is in the state the fault needs (bound, or its accept queue filled).
    bool ready() const;
    // Applies to connections accepted from now on. Refused and ConnectTimeout stop listening for
    // good (ConnectTimeout also fills the accept queue); the others keep the port.
    void setFault(Fault fault);
    // The head of every request read so far, byte for byte (request line, header lines and the
    // empty line), in the order they were read.
    std::vector<std::string> heads() const;

private:
    void acceptLoop();
    void serve(SocketHandle client, Fault fault);
    void stopListening();
    bool sendAll(SocketHandle client, const std::string& data);
    void flood(SocketHandle client, const std::string& head, const std::string& piece);

    int port_;
    SocketHandle fd_;
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{true};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<SocketHandle> clients_;
    std::vector<std::thread> workers_;
    std::unique_ptr<FilledBacklog> backlog_;
};

}  // namespace vantrel::test
