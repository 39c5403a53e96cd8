/*
 * Sends a prompt to the configured AI provider over HTTP, returns the answer's text, and reads
 * such text as advice. complete and ping both go through _sendWithReasoningFallback, which builds
 * the body and calls _execute once or twice. _execute applies the deadline and the size cap, and
 * logs the outcome of a request it has posted before it throws or returns. It hands back replies
 * with any HTTP status; its callers turn those other than 200 into AiException. parseAiAdvice
 * needs no client and answers malformed text with a plain summary or empty advice instead of an
 * exception.
 */
#include "services/ai/ai_client.h"

#include "util/text_util.h"

#include <QCoro/QCoroSignal>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace vantorra {

using json = nlohmann::ordered_json;

// ping judges by the status alone and does not compare the reply with "ok".
const char* const AiClient::kPingSystemPrompt =
    "You are a connectivity check. Reply with exactly: ok";

// The field names in this shape are the ones parseAiAdvice looks up, so a rename has to be made in
// both places. The limits on words and entries are only requests to the model; the parser has its
// own cap, kMaxAdviceEntries, and gate checks the ids and paths.
const char* const AiClient::kAdviceSystemPrompt =
    "You are Vantorra's cleanup copilot. You ADVISE about reclaiming disk space; a\n"
    "separate Safety Engine GOVERNS what can actually be deleted, so you cannot cause\n"
    "any deletion. You receive only metadata (names, paths, sizes, counts, dates,\n"
    "categories) \u2014 never file contents.\n"
    "\n"
    "Return ONLY a single JSON object, no prose and no code fences, with this shape:\n"
    "{\n"
    "  \"summary\": \"a short, calm plain-language briefing for the user\",\n"
    "  \"ranking\": [{\"id\": \"<finding id>\", \"reason\": \"why it ranks here / is safe\"}],\n"
    "  \"additional_candidates\": [{\"path\": \"<absolute path>\", \"reason\": \"why "
    "reclaimable\"}]\n"
    "}\n"
    "\n"
    "Rules \u2014 BE TERSE (your output is capped; long replies are truncated):\n"
    "- \"summary\": at most 45 words.\n"
    "- \"ranking\": at most the 8 highest-impact findings, by id, each \"reason\" at most\n"
    "  10 words. Ids must come from the findings provided.\n"
    "- \"additional_candidates\": at most 5, and only paths that appear in the scan\n"
    "  data provided that are clearly regenerable (caches, build artifacts, temp,\n"
    "  trash). When unsure, omit. Never propose documents, source, media, config,\n"
    "  keys, or system paths.\n"
    "- You are given per-category totals and the largest scanned nodes, so you know\n"
    "  the whole picture even though only the biggest findings are listed by id.\n"
    "- Every candidate is re-checked by the Safety Engine and shown for review; you\n"
    "  rank and explain, you do not delete. Output compact JSON only.";

namespace {

// The reply is released while the event loop may still have work for it, so deletion is left to
// that loop.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7F give
    // where char is signed.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const std::string& hay, const char* needle) {
    return hay.find(needle) != std::string::npos;
}

// Text nested too deeply is not parsed at all, and the false argument turns parser exceptions off.
// Callers therefore have one test, is_discarded, for both cases.
json parseOrDiscard(const std::string& text) {
    if (!jsonNestingWithin(text)) return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

// A network error's text may quote the URL: its user info and query are taken out.
std::string scrubUrl(const std::string& text, const QUrl& url) {
    // The whole URL is replaced first, then its parts, in encoded and decoded form, as the error
    // text may use either. Parts under three characters are left: an empty one would match
    // everywhere and a very short one would garble ordinary words.
    QString out = QString::fromStdString(text);
    out.replace(url.toString(), QString::fromStdString(loggableUrl(url)));
    for (const QString& part :
         {url.userInfo(QUrl::FullyEncoded), url.userInfo(), url.password(QUrl::FullyEncoded),
          url.password(), url.query(QUrl::FullyEncoded), url.query()})
        if (part.size() >= 3) out.replace(part, QStringLiteral("***"));
    return out.toStdString();
}

// Covers the C0 and C1 controls and DEL, and also the Unicode marks, embeddings, overrides and
// isolates that set text direction, which could make a message display in another order than it is
// stored.
bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Index just past the escape sequence that starts at `i` (ESC or the one-unit CSI).
qsizetype skipEscape(const QString& s, qsizetype i) {
    const qsizetype n = s.size();
    // Both spellings of a control sequence are recognised: the single unit 0x9B, and ESC followed
    // by "[".
    const bool csi = s[i].unicode() == 0x9B || (i + 1 < n && s[i + 1] == u'[');
    if (s[i].unicode() == 0x1B) ++i;
    if (csi) {
        // The "[" must be stepped over first, as it lies in the range 0x40 to 0x7E that ends a
        // sequence. For ESC "[31m" at index 0 the scan starts at 2, stops on "m" at 4 and returns
        // 5; starting on the bracket would leave "31m" in the text.
        if (s[i] == u'[') ++i;
        while (i < n && !(s[i].unicode() >= 0x40 && s[i].unicode() <= 0x7E)) ++i;
        return std::min(i + 1, n);
    }
    if (i < n && (s[i] == u']' || s[i] == u'P' || s[i] == u'_' || s[i] == u'^')) {
        // A string command runs to BEL or the string terminator.
        for (++i; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (c == 0x07 || c == 0x9C) return i + 1;
            if (c == 0x1B && i + 1 < n && s[i + 1] == u'\\') return i + 2;
        }
        // Without a terminator the rest of the text belongs to the command and is dropped.
        return n;
    }
    // Other escapes are ESC and one more unit. The minimum keeps a lone ESC at the end from giving
    // an index past the text.
    return std::min(i + 1, n);
}

// Writes one line; bytes that are not UTF-8 become replacement characters, where the default
// handler would throw.
std::string dumpCompact(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Counts open brackets without parsing, so the depth is known before a parser builds anything.
// With a limit of 1, "[[1]]" fails at the second bracket. A true result does not mean the text is
// valid JSON: mismatched brackets pass, and a stray closing one leaves the depth at zero.
bool jsonNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The unit after a backslash is skipped, so an escaped quote does not end the string
            // and brackets inside strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Makes provider text fit for one line of display. Lengths count UTF-16 units, and the ellipsis
// comes on top of maxUnits: "abcdefgh" with a limit of 5 becomes "abcde" plus the ellipsis.
std::string plainProviderText(const std::string& text, int maxUnits) {
    const QString in = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString out;
    for (qsizetype i = 0; i < in.size();) {
        const char16_t c = in[i].unicode();
        // Has to come before the control test, which would drop only the ESC and leave the rest of
        // the sequence, such as "[31m", as visible text.
        if (c == 0x1B || c == 0x9B) {
            i = skipEscape(in, i);
            continue;
        }
        // Line breaks and tabs become spaces rather than vanish, so the words on either side stay
        // apart.
        if (c == u'\n' || c == u'\r' || c == u'\t')
            out += u' ';
        else if (!isControl(c))
            out += in[i];
        ++i;
    }
    out = out.trimmed();
    if (out.size() > maxUnits) out = out.left(maxUnits) + QChar(0x2026);
    return out.toStdString();
}

// What stays is the scheme, host, port and path; user info and query can hold credentials.
std::string loggableUrl(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString()
        .toStdString();
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

AiClient::AiClient(AiSettings settings, std::string apiKey, std::chrono::milliseconds timeout)
    : _settings(std::move(settings)),
      _apiKey(std::move(apiKey)),
      _timeout(timeout),
      _http(std::make_unique<QNetworkAccessManager>()) {}

AiClient::~AiClient() {
    close();
}

// May run more than once: release leaves _http empty, so a later call does nothing, and _execute
// then throws std::logic_error.
void AiClient::close() {
    // Deferred: this may run while the manager's own reply is still emitting a signal.
    if (_http) _http.release()->deleteLater();
}

std::string AiClient::_scrubKey(std::string text) const {
    const std::string key = trimmed(_apiKey);
    // A key this short, or an empty one, would match pieces of ordinary text, so nothing is
    // replaced.
    if (key.size() < 4) return text;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), "***REDACTED***");
    return text;
}

// Builds the request URL from the base URL and the provider's suffix. Trailing slashes go first,
// so a base path of "/v1//" becomes "/v1" before the suffix is added.
QUrl AiClient::_endpoint() const {
    // The parser's own error quotes the URL whole, user info and query included: never shown.
    QUrl url(QString::fromStdString(trimmed(_settings.baseUrl)), QUrl::StrictMode);
    if (!url.isValid()) throw AiException(kInvalidBaseUrl);
    // The suffix goes on the path, so a query in the base URL stays a query.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) path.chop(1);
    path += QLatin1String(aiProviderFacts(_settings.provider).endpoint);
    url.setPath(path, QUrl::StrictMode);
    // Checked again because setPath in strict mode can itself leave the URL invalid.
    if (!url.isValid()) throw AiException(kInvalidBaseUrl);
    // Plain HTTP would send the key and the prompt unencrypted, so it needs the user's setting,
    // except on a loopback host, where the traffic stays on the machine.
    if (url.scheme() == QLatin1String("http") && !_settings.allowPlainHttp &&
        !isLoopbackHost(url.host()))
        throw AiException(kPlainHttpRefused);
    return url;
}

// The switch has no default label, so a provider added to the enum without a case here would get
// the x-api-key headers of the last return.
HeaderList AiClient::_headers() const {
    switch (_settings.provider) {
        case AiProvider::openrouter:
            return {{"Content-Type", "application/json"},
                    {"Authorization", "Bearer " + _apiKey},
                    {"HTTP-Referer", kReferer},
                    {"X-Title", "Vantorra"}};
        case AiProvider::openaiCompatible:
            return {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + _apiKey}};
        case AiProvider::anthropicCompatible:
            break;
    }
    return {{"Content-Type", "application/json"},
            {"x-api-key", _apiKey},
            {"anthropic-version", "2023-06-01"}};
}

json AiClient::_bodyFor(int maxTokens, const std::string& system, const std::string& user,
                        bool includeReasoning) const {
    json b;
    b["model"] = _settings.model;
    // This format takes the system prompt as a field of its own, while the others take it as the
    // first message.
    if (_settings.provider == AiProvider::anthropicCompatible) {
        b["max_tokens"] = maxTokens;
        b["system"] = system;
        b["messages"] = json::array({json{{"role", "user"}, {"content", user}}});
        return b;
    }
    b["temperature"] = 0;
    b["max_tokens"] = maxTokens;
    b["response_format"] = json{{"type", "json_object"}};
    // includeReasoning matters for this provider alone; the other bodies are the same with either
    // value.
    if (_settings.provider == AiProvider::openrouter && includeReasoning)
        b["reasoning"] = json{
            {"effort", std::string(reasoningEffortFacts(_settings.reasoningEffort).requestValue)}};
    b["messages"] = json::array(
        {json{{"role", "system"}, {"content", system}}, json{{"role", "user"}, {"content", user}}});
    return b;
}

// Both the word "reasoning" and one of the phrases must occur, in any letter case. "Reasoning is
// mandatory" matches, while "model is required" does not.
bool AiClient::_isReasoningMandatory(const std::string& body) {
    const std::string t = lower(body);
    if (!contains(t, "reasoning")) return false;
    return contains(t, "mandatory") || contains(t, "cannot be disabled") ||
           contains(t, "can't be disabled") || contains(t, "cannot be turned off") ||
           contains(t, "required");
}

// At most one retry, made without the reasoning field when the provider rejects the effort
// setting. Each attempt has its own deadline and its own log entry, so the wait can reach twice
// the timeout. A second failure is returned as it is.
QCoro::Task<AiHttpReply> AiClient::_sendWithReasoningFallback(std::string system, std::string user,
                                                              int maxTokens) {
    AiHttpReply reply = co_await _execute(_bodyFor(maxTokens, system, user, true));
    if (reply.status == 400 && _settings.provider == AiProvider::openrouter &&
        _isReasoningMandatory(reply.body))
        reply = co_await _execute(_bodyFor(maxTokens, system, user, false));
    co_return reply;
}

QCoro::Task<AiHttpReply> AiClient::_execute(json body) {
    // The URL is built before anything is sent, so a bad or refused base URL throws without a
    // request or a log entry.
    const QUrl url = _endpoint();
    const HeaderList headers = _headers();
    const std::string bodyText = dumpCompact(body);
    const std::string urlText = loggableUrl(url);
    if (!_http) throw std::logic_error("AI client already closed");

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // A redirect would carry the key to wherever the server points; report it instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The idle-gap transfer timeout is not a deadline; ours is the timer below.
    request.setTransferTimeout(0);

    QElapsedTimer stopwatch;
    stopwatch.start();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        _http->post(request, QByteArray::fromStdString(bodyText)));
    // Turns null when the reply is destroyed, so a queued call that runs after this coroutine has
    // ended finds nothing to touch.
    QPointer<QNetworkReply> guard(reply.get());

    enum class Stop { none, timeout, tooLarge };
    // Shared with the callbacks rather than kept as a plain local, since a copy of them may
    // outlive the coroutine's frame.
    auto stop = std::make_shared<Stop>(Stop::none);
    // Aborting is queued so that the reply finishes from the event loop, never inside the
    // timer's own signal.
    auto abortWith = [guard, stop](Stop why) {
        // The first reason to stop stands; a later one neither replaces it nor aborts again.
        if (*stop != Stop::none) return;
        *stop = why;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard) guard->abort();
            },
            Qt::QueuedConnection);
    };
    // Runs from the post to the end of the reply, so a server that keeps sending slowly is cut off
    // as well.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(),
                     [abortWith] { abortWith(Stop::timeout); });
    // The body is taken as it arrives and the stack buffers little ahead of it, so a reply of
    // unknown length (chunked, compressed) costs at most the cap. Past the cap the reply is
    // aborted right here: the finished signal resumes this coroutine through the event loop.
    // The limit reaches the network thread only once that thread holds the request, so it is
    // given again as the connection starts, well before any reply; without it that thread
    // reads a streamed reply as fast as it comes, whatever we do here.
    reply->setReadBufferSize(kReadBufferBytes);
    const auto limit = [guard] {
        if (guard) guard->setReadBufferSize(kReadBufferBytes);
    };
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, reply.get(), limit);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), limit);
    auto received = std::make_shared<QByteArray>();
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [guard, received, stop] {
        if (!guard || *stop != Stop::none) return;
        while (guard->bytesAvailable() > 0) {
            // Asks for one byte more than the cap allows, which tells a reply of exactly the cap
            // from a larger one. With a cap of 10 and 8 bytes held it asks for 3; if all arrive,
            // the 11 bytes exceed the cap.
            received->append(guard->read(kMaxReplyBytes + 1 - received->size()));
            if (received->size() > kMaxReplyBytes) {
                *stop = Stop::tooLarge;
                // The reason is stored before this call, because abort can emit signals at once
                // and the handlers must already see it.
                guard->abort();
                return;
            }
        }
    });
    deadline.start(_timeout);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // hang.
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    deadline.stop();
    const std::int64_t elapsed = stopwatch.elapsed();

    // The reasons for stopping are looked at before the HTTP status, as an aborted reply may
    // already show 200 from its headers with only part of its body read.
    if (*stop == Stop::timeout) {
        _log("timeout after 45s", elapsed, urlText, bodyText, headers, nullptr);
        throw AiException(
            "The AI provider did not respond within 45s. Check the base URL and your connection.");
    }
    if (*stop == Stop::tooLarge) {
        _log("reply larger than " + std::to_string(kMaxReplyBytes) + " bytes, not read", elapsed,
             urlText, bodyText, headers, nullptr);
        throw AiException("The AI provider returned an unexpected response.");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived, for example because the name lookup, the
    // connection or the TLS handshake failed.
    if (!status.isValid()) {
        _log("network error: " + scrubUrl(reply->errorString().toStdString(), url), elapsed,
             urlText, bodyText, headers, nullptr);
        throw AiException(
            "Could not reach the AI provider. Check the base URL and your network connection.");
    }
    AiHttpReply out;
    out.status = status.toInt();
    // Takes what came in after the last readyRead. This can pass the cap too, hence the second
    // size check.
    if (*stop == Stop::none) received->append(reply->read(kMaxReplyBytes + 1 - received->size()));
    if (received->size() > kMaxReplyBytes) {
        _log("reply larger than " + std::to_string(kMaxReplyBytes) + " bytes, not read", elapsed,
             urlText, bodyText, headers, nullptr);
        throw AiException("The AI provider returned an unexpected response.");
    }
    out.body = received->toStdString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.headers.emplace_back(name.toStdString(), value.toStdString());
    std::optional<std::string> error;
    // The message may quote the provider's own text, which can echo the key, so it is scrubbed
    // before it is logged.
    if (out.status != 200) error = _scrubKey(_httpErrorMessage(out.status, out.body));
    _log(error, elapsed, urlText, bodyText, headers, &out);
    co_return out;
}

// reply is null when there was no answer to use: a timeout, an oversized body or a network error.
// The response fields then keep their defaults.
void AiClient::_log(const std::optional<std::string>& error, std::int64_t elapsedMs,
                    const std::string& url, const std::string& body, const HeaderList& headers,
                    const AiHttpReply* reply) const {
    ApiCallRecord r;
    r.error = error;
    r.elapsedMs = elapsedMs;
    r.model = _settings.model;
    r.provider = std::string(aiProviderName(_settings.provider));
    r.requestBody = body;
    r.requestHeaders = headers;
    if (reply) {
        r.responseBody = reply->body;
        r.responseHeaders = reply->headers;
        r.status = reply->status;
    }
    r.url = url;
    ApiLog::record(r);
}

// Returns text that is not blank or throws; whether it holds usable advice is left to
// parseAiAdvice.
QCoro::Task<std::string> AiClient::complete(std::string userPrompt) {
    const AiHttpReply reply =
        co_await _sendWithReasoningFallback(kAdviceSystemPrompt, userPrompt, kCompleteMaxTokens);
    if (reply.status != 200)
        throw AiException(_scrubKey(_httpErrorMessage(reply.status, reply.body)));
    std::string text = extractContent(_settings.provider, reply.body);
    if (isBlank(text)) throw AiException("The AI provider returned an empty response.");
    // A provider that echoes the key puts it in the advice shown and printed.
    co_return _scrubKey(std::move(text));
}

// Returning normally is the success signal: a status of 200 is enough and the body is not looked
// at.
QCoro::Task<void> AiClient::ping() {
    const AiHttpReply reply =
        co_await _sendWithReasoningFallback(kPingSystemPrompt, "ping", kPingMaxTokens);
    if (reply.status != 200)
        throw AiException(_scrubKey(_httpErrorMessage(reply.status, reply.body)));
}

// Finds the answer in the provider's reply format. The type of each field is checked before it is
// read, so an unexpected shape ends in an AiException and not in a JSON library error.
std::string AiClient::extractContent(AiProvider provider, const std::string& body) {
    const json j = parseOrDiscard(body);
    if (j.is_discarded()) throw AiException("The AI provider returned invalid JSON.");
    if (!j.is_object()) throw AiException("The AI provider returned an unexpected response.");

    if (provider == AiProvider::anthropicCompatible) {
        std::string text;
        if (auto c = j.find("content"); c != j.end() && c->is_array()) {
            for (const auto& block : *c) {
                if (!block.is_object()) continue;
                auto type = block.find("type");
                auto t = block.find("text");
                // Blocks of another type are passed over, and the text of several text blocks is
                // joined without a separator.
                if (type != block.end() && *type == "text" && t != block.end() && t->is_string() &&
                    !t->get_ref<const std::string&>().empty())
                    text += t->get<std::string>();
            }
        }
        if (!text.empty()) return text;
        throw AiException("The AI response had no text content.");
    }

    auto choices = j.find("choices");
    // Only the first choice is read.
    if (choices != j.end() && choices->is_array() && !choices->empty() &&
        choices->front().is_object()) {
        const json& first = choices->front();
        if (auto m = first.find("message"); m != first.end() && m->is_object()) {
            if (auto c = m->find("content"); c != m->end()) {
                if (c->is_string() && !isBlank(c->get_ref<const std::string&>()))
                    return c->get<std::string>();
                // Content may also be a list of parts, as strings or as objects with a text field:
                // ["a", {"text": "b"}] gives "ab". Blank content falls through to the checks
                // below.
                if (c->is_array()) {
                    std::string text;
                    for (const auto& part : *c) {
                        if (part.is_string()) {
                            text += part.get<std::string>();
                        } else if (part.is_object()) {
                            auto t = part.find("text");
                            if (t != part.end() && t->is_string()) text += t->get<std::string>();
                        }
                    }
                    if (!isBlank(text)) return text;
                }
            }
            // Reached only when the message had no usable content. Reasoning without an answer
            // gets its own error, since the user can act on it by changing the model or the limit.
            auto r = m->find("reasoning");
            if (r == m->end() || r->is_null()) r = m->find("reasoning_content");
            if (r != m->end() && r->is_string() && !isBlank(r->get_ref<const std::string&>())) {
                auto fr = first.find("finish_reason");
                const bool hitLimit = fr != first.end() && *fr == "length";
                throw AiException(
                    std::string("The model returned only its internal reasoning and no answer") +
                    (hitLimit ? " (it hit the output limit)" : "") +
                    ". Use a non-reasoning model, or raise the output limit.");
            }
        }
        // Some replies carry the text directly on the choice instead of in a message.
        if (auto t = first.find("text"); t != first.end() && t->is_string())
            return t->get<std::string>();
    }
    throw AiException("The AI response had no message content.");
}

// Provider text is quoted only for statuses without a fixed message, such as 400. A 503 gets the
// server error text, and a redirect, which is not followed, ends in the last case. Callers scrub
// the key from the result.
std::string AiClient::_httpErrorMessage(int status, const std::string& body) {
    switch (status) {
        case 401:
            return "Authentication failed (401). Check your API key.";
        case 403:
            return "Access denied (403). Your key may lack permission for this model.";
        case 404:
            return "Endpoint not found (404). Check the base URL and model id.";
        case 429:
            return "Rate limited (429). Wait a moment and try again.";
        default:
            break;
    }
    if (status >= 500)
        return "The AI provider had a server error (" + std::to_string(status) +
               "). Try again later.";
    const auto detail = shortProviderError(body);
    return "The AI provider returned an error (" + std::to_string(status) + ")" +
           (detail ? ": " + *detail : ".");
}

// Accepts the error as a string or as an object with a message: {"error": {"message": "bad
// model"}} gives "bad model". Other shapes give nothing, and the caller then shows the status
// alone.
std::optional<std::string> AiClient::shortProviderError(const std::string& body) {
    const json j = parseOrDiscard(body);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto e = j.find("error");
    if (e == j.end()) return std::nullopt;
    const json* text = e->is_string() ? &*e : nullptr;
    if (e->is_object())
        if (auto m = e->find("message"); m != e->end() && m->is_string()) text = &*m;
    if (!text) return std::nullopt;
    return plainProviderText(text->get_ref<const std::string&>(), kMaxDetailUnits);
}

}  // namespace vantorra

namespace vantorra {

// Models often wrap their JSON in a code fence or in prose despite the prompt. The opening fence
// goes with its language word and the text is cut at the last fence; what is returned may still
// fail to parse.
std::optional<std::string> _extractJsonObject(const std::string& reply) {
    std::string t = trimmed(reply);
    if (t.rfind("```", 0) == 0) {
        size_t i = 3;
        while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) ++i;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        t = t.substr(i);
        if (auto close = t.rfind("```"); close != std::string::npos) t = t.substr(0, close);
        t = trimmed(t);
    }
    if (!t.empty() && t.front() == '{' && t.back() == '}') return t;
    // Cuts from the first opening to the last closing brace without matching pairs: Sure: {"a":1}
    // done gives {"a":1}.
    const auto open = t.find('{');
    const auto close = t.rfind('}');
    if (open == std::string::npos || close == std::string::npos || open >= close)
        return std::nullopt;
    return t.substr(open, close - open + 1);
}

AiAdvice parseAiAdvice(const std::string& reply) {
    AiAdvice advice;
    const auto objectText = _extractJsonObject(reply);
    // The reply's own text becomes the summary; bytes that are not UTF-8 are shown as
    // replacement characters rather than passed on.
    auto wholeReply = [&reply] {
        const std::string t = trimmed(reply);
        return isValidUtf8(t) ? t : QString::fromUtf8(t.data(), qsizetype(t.size())).toStdString();
    };
    if (!objectText) {
        // Prose becomes the summary, so the user still sees it. A reply that is valid JSON without
        // an object, such as [] or 42, is no briefing and leaves the advice empty.
        if (parseOrDiscard(reply).is_discarded()) advice.summary = wholeReply();
        return advice;
    }
    const json j = parseOrDiscard(*objectText);
    // Braces were found but did not hold valid JSON, so the reply is treated as prose.
    if (j.is_discarded()) {
        advice.summary = wholeReply();
        return advice;
    }
    if (!j.is_object()) return advice;

    // A missing field and one of the wrong type look the same to the callers: nothing.
    auto text = [](const json& o, const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    advice.summary = trimmed(text(j, "summary").value_or(""));
    if (auto r = j.find("ranking"); r != j.end() && r->is_array()) {
        for (const auto& e : *r) {
            // The cap counts accepted entries, so malformed ones that are skipped do not use it
            // up.
            if (advice.ranking.size() == kMaxAdviceEntries) break;
            if (!e.is_object()) continue;
            const auto id = text(e, "id");
            if (!id || id->empty()) continue;
            // The id is kept exactly as sent, since gate looks it up literally; only the reason is
            // trimmed.
            advice.ranking.push_back({*id, trimmed(text(e, "reason").value_or(""))});
        }
    }
    if (auto c = j.find("additional_candidates"); c != j.end() && c->is_array()) {
        for (const auto& e : *c) {
            if (advice.candidates.size() == kMaxAdviceEntries) break;
            if (!e.is_object()) continue;
            const auto path = text(e, "path");
            if (!path || isBlank(*path)) continue;
            // The path is still just the model's claim here; gate matches it against the scanned
            // tree and the Safety Engine.
            advice.candidates.push_back({trimmed(*path), trimmed(text(e, "reason").value_or(""))});
        }
    }
    return advice;
}

}  // namespace vantorra
