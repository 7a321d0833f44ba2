#include "tests/support/fault_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

namespace vantrel::test {
namespace {

constexpr auto kDripPause = std::chrono::milliseconds(100);
constexpr std::size_t kDripBytes = 8;
constexpr int kFloodLines = 1000000;
constexpr int kFloodLinesPerSend = 1000;
// EndlessBody and EndlessChunks write this much per send, and give up after this long if the
// client never stops reading: far past any time-out, and the server never runs forever.
constexpr std::size_t kEndlessPiece = 256 * 1024;
constexpr auto kEndlessFor = std::chrono::seconds(30);

std::string reply200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Long enough that dripping it outlasts the longest time-out many times over.
std::string dripReply() {
    return reply200(std::string("{\"driver_detection_active\":true,\"pad\":\"") +
                    std::string(2000, 'x') + "\"}");
}

// Where the drip of DripBody starts: just past the head.
std::size_t dripStart(Fault fault, const std::string& reply) {
    return fault == Fault::DripBody ? reply.find("\r\n\r\n") + 4 : 0;
}

// A batch of header lines for HeaderFlood; sent over and over, so that the flood costs the
// server no memory of its own.
std::string floodLines() {
    std::string lines;
    for (int i = 0; i < kFloodLinesPerSend; ++i) {
        lines += "X-Flood-" + std::to_string(i) + ": header line of a reply that never ends\r\n";
    }
    return lines;
}

// A 200 whose JSON body is about `bytes` long.
std::string paddedReply(std::size_t bytes) {
    const std::string body = "{\"pad\":\"" + std::string(bytes, 'x') + "\"}";
    return reply200(body);
}

// A chunked 200 whose first chunk has the size line given, then the end of the connection.
std::string chunkedReply(const std::string& sizeLine) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n" +
           sizeLine + "\r\n" + kFaultServerBody + "\r\n";
}

// A 200 with the head lines given and a few bytes of body, then the end of the connection.
std::string framedReply(const std::string& framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing +
           "Connection: close\r\n\r\n" + kFaultServerBody;
}

// The head of EndlessBody's reply.
std::string endlessBodyHead() {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
           "Content-Length: 1000000000000\r\nConnection: close\r\n\r\n";
}

// The head of EndlessChunks' reply.
std::string endlessChunksHead() {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n";
}

// One chunk of the many EndlessChunks sends.
std::string endlessChunk() {
    std::string size;
    for (std::size_t rest = kEndlessPiece; rest > 0; rest /= 16) {
        size.insert(size.begin(), "0123456789abcdef"[rest % 16]);
    }
    return size + "\r\n" + std::string(kEndlessPiece, 'x') + "\r\n";
}

std::string nestedReply() {
    constexpr int kDepth = 100000;
    return reply200("{\"driver_detection_active\":true,\"nest\":" + std::string(kDepth, '[') +
                    std::string(kDepth, ']') + "}");
}

// What each fault that answers at once writes before it closes.
std::string makeCannedBytes(Fault fault) {
    switch (fault) {
        case Fault::None:
            return reply200(kFaultServerBody);
        case Fault::CloseInHeaders:
            return "HTTP/1.1 200 OK\r\nContent-Type: applic";
        case Fault::CloseInBody:
            return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"driver_dete";
        case Fault::GarbageStatus:
            return "SSH-2.0-OpenSSH_9.2\r\n\r\n";
        case Fault::Redirect:
            return "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/health\r\n"
                   "Content-Length: 0\r\nConnection: close\r\n\r\n";
        case Fault::NotJson:
            return reply200("<html>not json</html>");
        case Fault::TopLevelArray:
            return reply200("[1,2,3]");
        case Fault::HugeBody:
            return paddedReply(10 * 1024 * 1024);
        case Fault::BigBody200:
            return paddedReply(17 * 1024 * 1024);
        case Fault::HugeContentLength:
            return framedReply("Content-Length: 1000000000000\r\n");
        case Fault::BadLengthNegative:
            return framedReply("Content-Length: -32\r\n");
        case Fault::BadLengthText:
            return framedReply("Content-Length: thirty-two\r\n");
        case Fault::BadLengthOverflow:
            return framedReply("Content-Length: 18446744073709551617\r\n");
        case Fault::BadChunkSize:
            return chunkedReply("1ffffffffffffffff");
        case Fault::MalformedChunkSize:
            return chunkedReply("2z");
        case Fault::NoContinue:
            return reply200(kFaultServerBody);
        case Fault::DeeplyNested:
            return nestedReply();
        case Fault::NoContent:
            return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        case Fault::Http10NoLength:
            return std::string("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n") +
                   kFaultServerBody;
        case Fault::Refused:
        case Fault::ConnectTimeout:
        case Fault::NeverAnswer:
        case Fault::DripFeed:
        case Fault::DripBody:
        case Fault::HeaderFlood:
        case Fault::Reset:
        case Fault::EndlessBody:
        case Fault::EndlessChunks:
            return "";
    }
    return "";
}

// Made once per process for each fault, when a server is first told to serve it (set-up, so
// that building the long replies never slows an answer down). Only the faults a process uses
// are built: all of them at once cost a fifth of a second and 27 MiB, in every process of a
// test case that needs one small reply.
const std::string& cannedBytes(Fault fault) {
    constexpr std::size_t kFaults = static_cast<std::size_t>(Fault::EndlessChunks) + 1;
    static std::array<std::once_flag, kFaults> made;
    static std::array<std::string, kFaults> bytes;
    const auto index = static_cast<std::size_t>(fault);
    std::call_once(made[index], [&] { bytes[index] = makeCannedBytes(fault); });
    return bytes[index];
}

// Reads the request head and the body it announces, giving up after about a second. Returns
// the head as far as it arrived.
std::string readRequest(SocketHandle client) {
    std::string data;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto headEnd = std::string::npos;
    while (std::chrono::steady_clock::now() < giveUp) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::size_t length = 0;
            const auto at = data.find("Content-Length: ");
            if (at != std::string::npos && at < headEnd) {
                length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
            }
            if (data.size() >= headEnd + 4 + length) {
                break;
            }
        }
        if (!waitReadable(client, 100)) {
            continue;
        }
        char buffer[4096];
        const long n = receiveSome(client, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    headEnd = data.find("\r\n\r\n");
    return headEnd == std::string::npos ? data : data.substr(0, headEnd + 4);
}

}  // namespace

// A listening socket that never accepts, its queue filled, so that a new TCP connection is not
// established and the client's connection time-out fires.
class FilledBacklog {
public:
    explicit FilledBacklog(int port);
    ~FilledBacklog();
    FilledBacklog(const FilledBacklog&) = delete;
    FilledBacklog& operator=(const FilledBacklog&) = delete;
    bool ready() const { return ready_; }

private:
    SocketHandle fd_;
    bool ready_ = false;
    std::vector<SocketHandle> fillers_;
};

FilledBacklog::FilledBacklog(int port) : fd_(listenOn(port, 0)) {
    if (fd_ == kNoSocket) {
        return;
    }
    // Connect until a connect is no longer established within 100 ms.
    for (int i = 0; i < 64; ++i) {
        const SocketHandle socket = startConnectToLoopback(port);
        const bool established =
            socket != kNoSocket && waitWritable(socket, 100) && connectionEstablished(socket);
        if (socket != kNoSocket) {
            fillers_.push_back(socket);
        }
        if (!established) {
            ready_ = true;
            break;
        }
    }
}

FilledBacklog::~FilledBacklog() {
    for (SocketHandle socket : fillers_) {
        closeSocket(socket);
    }
    if (fd_ != kNoSocket) {
        closeSocket(fd_);
    }
}

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "None";
        case Fault::Refused:
            return "Refused";
        case Fault::ConnectTimeout:
            return "ConnectTimeout";
        case Fault::NeverAnswer:
            return "NeverAnswer";
        case Fault::DripFeed:
            return "DripFeed";
        case Fault::CloseInHeaders:
            return "CloseInHeaders";
        case Fault::CloseInBody:
            return "CloseInBody";
        case Fault::Reset:
            return "Reset";
        case Fault::GarbageStatus:
            return "GarbageStatus";
        case Fault::Redirect:
            return "Redirect";
        case Fault::NotJson:
            return "NotJson";
        case Fault::TopLevelArray:
            return "TopLevelArray";
        case Fault::HugeBody:
            return "HugeBody";
        case Fault::DeeplyNested:
            return "DeeplyNested";
        case Fault::NoContent:
            return "NoContent";
        case Fault::Http10NoLength:
            return "Http10NoLength";
        case Fault::DripBody:
            return "DripBody";
        case Fault::HeaderFlood:
            return "HeaderFlood";
        case Fault::HugeContentLength:
            return "HugeContentLength";
        case Fault::BadLengthNegative:
            return "BadLengthNegative";
        case Fault::BadLengthText:
            return "BadLengthText";
        case Fault::BadLengthOverflow:
            return "BadLengthOverflow";
        case Fault::BadChunkSize:
            return "BadChunkSize";
        case Fault::MalformedChunkSize:
            return "MalformedChunkSize";
        case Fault::NoContinue:
            return "NoContinue";
        case Fault::BigBody200:
            return "BigBody200";
        case Fault::EndlessBody:
            return "EndlessBody";
        case Fault::EndlessChunks:
            return "EndlessChunks";
    }
    return "Unknown";
}

FaultServer::FaultServer(int port, Fault fault) : port_(port), fd_(listenOn(port, 64)) {
    cannedBytes(fault);  // before the first connection
    if (fd_ != kNoSocket) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    if (fault != Fault::None) {
        setFault(fault);
    }
}

FaultServer::~FaultServer() {
    stop_ = true;
    stopListening();
    {
        // Wakes workers blocked in a send; each closes its own socket.
        std::lock_guard<std::mutex> lock(mutex_);
        for (SocketHandle client : clients_) {
            shutdownBoth(client);
        }
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

bool FaultServer::ready() const {
    return fd_ != kNoSocket || (backlog_ && backlog_->ready()) || fault_ == Fault::Refused;
}

void FaultServer::setFault(Fault fault) {
    cannedBytes(fault);  // before a connection is served with it
    fault_ = fault;
    if (fault == Fault::Refused || fault == Fault::ConnectTimeout) {
        stopListening();
    }
    if (fault == Fault::ConnectTimeout) {
        backlog_ = std::make_unique<FilledBacklog>(port_);
    }
}

void FaultServer::stopListening() {
    accepting_ = false;
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    if (fd_ != kNoSocket) {
        closeSocket(fd_);
        fd_ = kNoSocket;
    }
}

void FaultServer::acceptLoop() {
    while (accepting_) {
        if (!waitReadable(fd_, 20)) {
            continue;
        }
        const SocketHandle client = acceptConnection(fd_);
        if (client == kNoSocket) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(client);
        workers_.emplace_back([this, client, fault = fault_.load()] { serve(client, fault); });
    }
}

std::vector<std::string> FaultServer::heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void FaultServer::serve(SocketHandle client, Fault fault) {
    std::string head = readRequest(client);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(std::move(head));
    }
    switch (fault) {
        case Fault::NeverAnswer:
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            break;
        case Fault::DripFeed:
        case Fault::DripBody: {
            const std::string reply = dripReply();
            const std::size_t start = dripStart(fault, reply);
            if (!sendAll(client, reply.substr(0, start))) {
                break;
            }
            for (std::size_t at = start; at < reply.size() && !stop_; at += kDripBytes) {
                if (!sendAll(client, reply.substr(at, kDripBytes))) {
                    break;
                }
                std::this_thread::sleep_for(kDripPause);
            }
            break;
        }
        case Fault::HeaderFlood: {
            static const std::string lines = floodLines();
            bool open = sendAll(client, "HTTP/1.1 200 OK\r\n");
            for (int sent = 0; open && sent < kFloodLines; sent += kFloodLinesPerSend) {
                open = sendAll(client, lines);
            }
            if (open) {
                sendAll(client, "Content-Length: 0\r\n\r\n");
            }
            break;
        }
        case Fault::EndlessBody: {
            static const std::string piece(kEndlessPiece, 'x');
            flood(client, endlessBodyHead(), piece);
            break;
        }
        case Fault::EndlessChunks: {
            static const std::string chunk = endlessChunk();
            flood(client, endlessChunksHead(), chunk);
            break;
        }
        case Fault::Reset:
            resetOnClose(client);
            break;
        default:
            sendAll(client, cannedBytes(fault));
            shutdownSending(client);
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    closeSocket(client);
}

// Sends `head`, then `piece` over and over as fast as the client takes it, until the client
// closes, the server stops or kEndlessFor has passed.
void FaultServer::flood(SocketHandle client, const std::string& head, const std::string& piece) {
    const auto giveUp = std::chrono::steady_clock::now() + kEndlessFor;
    bool open = sendAll(client, head);
    while (open && std::chrono::steady_clock::now() < giveUp) {
        open = sendAll(client, piece);
    }
}

bool FaultServer::sendAll(SocketHandle client, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size() && !stop_) {
        const long n = sendSome(client, data.data() + sent, data.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return sent == data.size();
}

}  // namespace vantrel::test
