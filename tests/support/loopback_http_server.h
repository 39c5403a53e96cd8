#pragma once

#include <QThread>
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
inline ScriptedResponse droppedConnection() {
    ScriptedResponse r;
    r.dropConnection = true;
    return r;
}

// A small HTTP/1.1 server on 127.0.0.1 with its own thread, standing in for the AI
// providers (also for child processes). Answers queued responses in order, else the
// handler's, else 200 "{}".
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    std::string baseUrl() const;  // "http://127.0.0.1:{port}"
    int port() const { return _port; }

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
};

}  // namespace vantorra::test
