#pragma once

#include "services/ai/ai_settings.h"
#include "services/api_log.h"

#include <QCoro/QCoroTask>

#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class QNetworkAccessManager;

namespace vantorra {

// The AI subsystem's only error: its message is complete and shown to the user verbatim.
class AiException : public std::runtime_error {
public:
    explicit AiException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

struct AiHttpReply {
    int status = 0;
    std::string body;
    HeaderList headers;
};

// Talks to one AI provider for one operation (an advice run or a connection test).
class AiClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{45000};
    static constexpr int kCompleteMaxTokens = 3000;
    static constexpr int kPingMaxTokens = 512;
    // Replies beyond this are not read: no real answer comes near it.
    static constexpr qint64 kMaxReplyBytes = qint64{16} * 1024 * 1024;
    // What the network stack may buffer ahead of our reads.
    static constexpr qint64 kReadBufferBytes = qint64{1} * 1024 * 1024;
    // Provider texts shown in a message (an error detail) are cut to this many UTF-16 units.
    static constexpr int kMaxDetailUnits = 160;
    static constexpr const char* kInvalidBaseUrl =
        "Invalid base URL. Check the base URL in Settings.";
    static constexpr const char* kPlainHttpRefused =
        "The base URL uses plain http to another computer, which would send your API key "
        "unencrypted. Use https, or allow plain http explicitly in Settings (--allow-plain-http "
        "in the command line).";
    static const char* const kAdviceSystemPrompt;
    static const char* const kPingSystemPrompt;
    static constexpr const char* kReferer = "https://vantorra.app";

    // `timeout` is the per-request limit (45 s; tests shorten it).
    AiClient(AiSettings settings, std::string apiKey,
             std::chrono::milliseconds timeout = kDefaultTimeout);
    ~AiClient();
    AiClient(const AiClient&) = delete;
    AiClient& operator=(const AiClient&) = delete;

    // The provider's answer text. Throws AiException.
    QCoro::Task<std::string> complete(std::string userPrompt);
    // Succeeds when the endpoint answers the connectivity check with status 200.
    QCoro::Task<void> ping();
    void close();

    static std::string extractContent(AiProvider provider, const std::string& body);

    const AiSettings& settings() const { return _settings; }

    // The provider's own short error text in an error body, when it has one.
    static std::optional<std::string> shortProviderError(const std::string& body);

private:
    QUrl _endpoint() const;  // throws AiException for an unusable or refused base URL
    HeaderList _headers() const;
    nlohmann::ordered_json _bodyFor(int maxTokens, const std::string& system,
                                    const std::string& user, bool includeReasoning = true) const;
    QCoro::Task<AiHttpReply> _sendWithReasoningFallback(std::string system, std::string user,
                                                        int maxTokens);
    QCoro::Task<AiHttpReply> _execute(nlohmann::ordered_json body);
    static bool _isReasoningMandatory(const std::string& body);
    static std::string _httpErrorMessage(int status, const std::string& body);

    // A provider that echoes the key back never gets it shown or logged.
    std::string _scrubKey(std::string text) const;
    void _log(const std::optional<std::string>& error, std::int64_t elapsedMs,
              const std::string& url, const std::string& body, const HeaderList& headers,
              const AiHttpReply* reply) const;

    AiSettings _settings;
    std::string _apiKey;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<QNetworkAccessManager> _http;
};

}  // namespace vantorra

#include "services/ai/ai_result.h"

namespace vantorra {

// Arrays and objects in JSON text nest deeper than this only in a hostile reply; the JSON
// library copies and compares values recursively, so such text is never parsed.
inline constexpr int kMaxJsonNesting = 64;
// Entries of each advice list read from a reply; the rest are dropped.
inline constexpr std::size_t kMaxAdviceEntries = 40;

// False when the arrays and objects of `text` nest deeper than `limit` (strings skipped).
bool jsonNestingWithin(std::string_view text, int limit = kMaxJsonNesting);
// Text from a provider made fit for one line of a message: escape sequences and other
// control and direction characters removed, line breaks and tabs made spaces, trimmed, and
// cut to `maxUnits` UTF-16 units followed by an ellipsis.
std::string plainProviderText(const std::string& text, int maxUnits);
// The URL as it may be logged: no user info, query or fragment.
std::string loggableUrl(const QUrl& url);
// http to this machine (a loopback address or "localhost").
bool isLoopbackHost(const QString& host);

// Reads a reply as advice. Never fails: a reply that is not the requested JSON becomes the
// summary, entries that do not qualify are skipped and only the first kMaxAdviceEntries of
// each list are kept.
AiAdvice parseAiAdvice(const std::string& reply);
// The JSON object text inside a reply (code fences and surrounding prose removed).
std::optional<std::string> _extractJsonObject(const std::string& reply);

}  // namespace vantorra
