#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantorra::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;
    Headers headers;  // as received, in order
    std::string body;
    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

struct ScriptedResponse {
    int status = 200;
    std::string body = "{}";
    Headers headers;              // sent after Content-Type and Content-Length
    int delayMs = 0;              // wait before answering
    bool hang = false;            // never answer (the connection stays open)
    bool dropConnection = false;  // close the connection without answering
    // When above 0: a 200 of this many body bytes in chunked encoding, written only as fast as
    // the peer reads (the server never holds more than a few chunks).
    std::int64_t chunkedBytes = 0;
};

inline ScriptedResponse reply(int status, std::string body, Headers headers = {}) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}
inline ScriptedResponse delayedReply(int status, std::string body, int delayMs) {
    auto r = reply(status, std::move(body));
    r.delayMs = delayMs;
    return r;
}
inline ScriptedResponse hangingReply() {
    ScriptedResponse r;
    r.hang = true;
    return r;
}
inline ScriptedResponse chunkedReply(std::int64_t bytes) {
    ScriptedResponse r;
    r.chunkedBytes = bytes;
    return r;
}
inline ScriptedResponse droppedConnection() {
    ScriptedResponse r;
    r.dropConnection = true;
    return r;
}

// A small HTTP/1.1 server on 127.0.0.1 (or another local address) with its own thread,
// standing in for the AI providers (also for child processes). Answers queued responses in
// order, else the handler's, else 200 "{}".
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string address = "127.0.0.1");
    ~LoopbackHttpServer();

    std::string baseUrl() const;        // "http://{address}:{port}"
    int port() const { return _port; }  // 0 when the address could not be bound
    // Body bytes of chunked replies handed to the connection so far.
    std::int64_t streamedBytes() const { return _streamed.load(); }
    void _addStreamed(std::int64_t n) { _streamed += n; }

    void enqueue(ScriptedResponse r);
    void setHandler(std::function<ScriptedResponse(const RecordedRequest&)> handler);
    std::vector<RecordedRequest> requests() const;

    // Called on the server thread.
    ScriptedResponse _answer(const RecordedRequest& request);

private:
    mutable std::mutex _mutex;
    std::vector<ScriptedResponse> _queue;
    std::function<ScriptedResponse(const RecordedRequest&)> _handler;
    std::vector<RecordedRequest> _requests;
    QThread _thread;
    class Worker;
    Worker* _worker = nullptr;
    int _port = 0;
    std::string _address;
    std::atomic<std::int64_t> _streamed{0};
};

// An address added to the loopback device (we run as root in CI) and taken away again, so
// that a server can stand for another computer. ok() is false where that is not allowed.
class ScopedLoopbackAddress {
public:
    explicit ScopedLoopbackAddress(std::string address);
    ~ScopedLoopbackAddress();
    ScopedLoopbackAddress(const ScopedLoopbackAddress&) = delete;
    ScopedLoopbackAddress& operator=(const ScopedLoopbackAddress&) = delete;
    bool ok() const { return _added; }
    const std::string& error() const { return _error; }

private:
    std::string _address;
    bool _added = false;
    std::string _error;
};

}  // namespace vantorra::test
