/*
 * Runs a scripted HTTP server on its own thread and records what it receives. The worker collects
 * bytes per socket until a request is complete, asks the owner for an answer, and then writes,
 * delays, streams, drops or withholds it. The script and the request log are shared with the test
 * thread under one mutex, while sockets and buffers stay on the server thread. A separate helper
 * adds a loopback address through the ip command and removes it again.
 */
#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

namespace vantorra::test {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char above 127 can become.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// Lowercases both sides and returns the first match, so a repeated header yields its earliest
// value.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name)) return v;
    return {};
}

class LoopbackHttpServer::Worker : public QObject {
public:
    explicit Worker(LoopbackHttpServer* owner) : _owner(owner) {}

    int listen(const std::string& address) {
        _server = new QTcpServer(this);
        // Port 0 lets the system pick a free port, so servers can run side by side; a return of 0
        // means the bind failed.
        if (!_server->listen(QHostAddress(QString::fromStdString(address)), 0)) return 0;
        QObject::connect(_server, &QTcpServer::newConnection, this, [this] {
            while (auto* s = _server->nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return _server->serverPort();
    }

private:
    void onRead(QTcpSocket* s) {
        // A request may arrive over several reads, so the bytes add up per socket and parsing
        // starts again from the top each time until everything is there.
        auto& buf = _buffers[s];
        buf += s->readAll().toStdString();
        const auto headerEnd = buf.find("\r\n\r\n");
        if (headerEnd == std::string::npos) return;
        RecordedRequest req;
        size_t lineStart = 0;
        bool first = true;
        size_t contentLength = 0;
        while (lineStart < headerEnd) {
            size_t lineEnd = buf.find("\r\n", lineStart);
            const std::string line = buf.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                first = false;
                // For "GET /v1 HTTP/1.1" the spaces are at 3 and 7, so the method is the first 3
                // characters and the path is the 3 characters from index 4, "/v1".
                const auto sp1 = line.find(' ');
                const auto sp2 = line.find(' ', sp1 + 1);
                req.method = line.substr(0, sp1);
                req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
                continue;
            }
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            req.headers.emplace_back(line.substr(0, colon), value);
            if (lower(line.substr(0, colon)) == "content-length") contentLength = std::stoul(value);
        }
        // The 4 is the blank-line separator. With headerEnd at 50 and a content length of 10,
        // nothing is answered until 64 bytes are in. Without a Content-Length header the body
        // counts as empty.
        if (buf.size() < headerEnd + 4 + contentLength) return;
        req.body = buf.substr(headerEnd + 4, contentLength);
        _buffers.erase(s);
        // One request is served per connection; after this, further bytes on the socket no longer
        // reach the parser.
        QObject::disconnect(s, &QTcpSocket::readyRead, this, nullptr);

        // The request is logged here, before the kind of reply is looked at, so hanging and
        // dropped requests also show up in requests().
        const ScriptedResponse r = _owner->_answer(req);
        if (r.hang) return;
        // The peer may disconnect during a delay, which deletes the socket; the guard then turns
        // null and send does nothing.
        QPointer<QTcpSocket> guard(s);
        // Streaming is chosen ahead of the delay, drop, status and header settings, so those have
        // no effect on a chunked reply.
        if (r.chunkedBytes > 0) {
            stream(s, r.chunkedBytes);
            return;
        }
        auto send = [guard, r] {
            if (!guard) return;
            if (r.dropConnection) {
                guard->abort();
                return;
            }
            std::string out =
                "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
            out += "Content-Type: application/json\r\n";
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            out += "Connection: close\r\n";
            for (const auto& [n, v] : r.headers)
                out.append(n).append(": ").append(v).append("\r\n");
            out += "\r\n";
            out += r.body;
            guard->write(out.data(), qint64(out.size()));
            // Closes only after the pending bytes are written, unlike the abort above, which
            // discards them.
            guard->disconnectFromHost();
        };
        if (r.delayMs > 0)
            QTimer::singleShot(r.delayMs, this, send);
        else
            send();
    }

    // Writes the next chunks whenever the connection has drained below a few of them.
    void stream(QTcpSocket* s, std::int64_t total) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        s->write(head.data(), qint64(head.size()));
        // The lambda is copied into the signal connection, so the remaining count is shared to let
        // that copy and the direct call below work on the same number.
        auto left = std::make_shared<std::int64_t>(total);
        auto pump = [this, s, left] {
            constexpr std::int64_t kChunk = std::int64_t{64} * 1024;
            static const std::string filler(size_t(kChunk), ' ');
            // A peer that went away makes every write fail at once: nothing more is counted.
            while (*left > 0 && s->state() == QAbstractSocket::ConnectedState &&
                   s->bytesToWrite() < 4 * kChunk) {
                // A total of 100000 goes out as chunks of 65536 and 34464 bytes, with the size
                // lines "10000" and "86a0" in hexadecimal.
                const std::int64_t n = std::min(kChunk, *left);
                char size[32];
                std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(n));
                if (s->write(size) < 0 || s->write(filler.data(), n) != n || s->write("\r\n") < 0)
                    return;
                *left -= n;
                // Counts body bytes only, without the chunk framing, and only once the socket has
                // accepted the whole chunk.
                _owner->_addStreamed(n);
            }
            // The end marker itself causes another bytesWritten signal. Moving the count to -1
            // keeps that later call from sending the marker twice.
            if (*left == 0) {
                *left = -1;
                s->write("0\r\n\r\n");
                s->disconnectFromHost();
            }
        };
        // Each drained write calls pump again, which refills the socket up to about 256 KiB; a
        // peer that stops reading therefore stops the stream.
        QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
        pump();
    }

    LoopbackHttpServer* _owner;
    QTcpServer* _server = nullptr;
    std::map<QTcpSocket*, std::string> _buffers;
};

LoopbackHttpServer::LoopbackHttpServer(std::string address) : _address(std::move(address)) {
    // The worker is moved before it listens, so that the QTcpServer and its sockets are created on
    // the thread that serves them. The thread must already be running, because the blocking call
    // waits for its event loop; once it returns, _port is settled and baseUrl() can be used.
    _worker = new Worker(this);
    _worker->moveToThread(&_thread);
    QObject::connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
    QMetaObject::invokeMethod(
        _worker, [this] { _port = _worker->listen(_address); }, Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The worker reaches back into this object's queue and mutex, so the thread has to end before
    // the members are destroyed.
    _thread.quit();
    _thread.wait();
}

std::string LoopbackHttpServer::baseUrl() const {
    const bool v6 = _address.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + _address + "]" : _address) + ":" + std::to_string(_port);
}

void LoopbackHttpServer::enqueue(ScriptedResponse r) {
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(r));
}

void LoopbackHttpServer::setHandler(
    std::function<ScriptedResponse(const RecordedRequest&)> handler) {
    std::lock_guard lock(_mutex);
    _handler = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

ScriptedResponse LoopbackHttpServer::_answer(const RecordedRequest& request) {
    std::lock_guard lock(_mutex);
    _requests.push_back(request);
    if (!_queue.empty()) {
        auto r = _queue.front();
        _queue.erase(_queue.begin());
        return r;
    }
    // The handler runs on the server thread with the mutex held, so it must not call enqueue,
    // setHandler or requests on this server: the mutex is not recursive and the call would
    // deadlock.
    if (_handler) return _handler(request);
    return {};
}

namespace {

// `ip addr add|del ADDRESS/32 dev lo`; the error text, empty on success.
std::string ipAddr(const char* verb, const std::string& address) {
    QProcess p;
    p.start(QStringLiteral("ip"),
            {QStringLiteral("addr"), QString::fromLatin1(verb),
             QString::fromStdString(address + "/32"), QStringLiteral("dev"), QStringLiteral("lo")});
    if (!p.waitForFinished(10000)) return "ip did not run: " + p.errorString().toStdString();
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
    const std::string err = p.readAllStandardError().trimmed().toStdString();
    // An empty string means success to the caller, so a failure that printed nothing still needs a
    // text.
    return err.empty() ? "ip failed" : err;
}

}  // namespace

ScopedLoopbackAddress::ScopedLoopbackAddress(std::string address) : _address(std::move(address)) {
    _error = ipAddr("add", _address);
    _added = _error.empty();
}

ScopedLoopbackAddress::~ScopedLoopbackAddress() {
    // Removes only what this object added. If the address was already present, the add fails and
    // the address is left alone.
    if (_added) ipAddr("del", _address);
}

}  // namespace vantorra::test
