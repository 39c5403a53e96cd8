#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorra {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP attempt to an AI provider, as the client hands it over.
struct ApiCallRecord {
    std::optional<std::string> error;  // nothing for status 200
    std::int64_t elapsedMs = 0;
    std::string model;
    std::string provider;  // member name, e.g. "openrouter"
    std::string requestBody;
    HeaderList requestHeaders;  // in sending order, unredacted
    std::optional<std::string> responseBody;
    std::optional<HeaderList> responseHeaders;
    std::optional<int> status;  // nothing when no reply arrived
    std::string url;
};

// The API call log: one line in the application log and one replayable text file per
// call under ~/.vantorra/logs/api, newest 40 kept. The API key never reaches either.
class ApiLog {
public:
    static constexpr int kKeep = 40;

    // Never fails; does nothing before the application log is started.
    static void record(const ApiCallRecord& call);
    static std::string dir();
    // ("api/" + file name, content) for every ".log" file, newest first.
    static std::vector<std::pair<std::string, std::string>> bundleEntries();

    // The value of header `name` as written to the logs: a credential is masked.
    static std::string redact(const std::string& name, const std::string& value);
    // A replayable curl command for the request, credentials masked.
    static std::string curl(const std::string& url, const HeaderList& headers,
                            const std::string& body);
    // `text` quoted for a POSIX shell.
    static std::string shellQuote(const std::string& text);

private:
    static void _prune();

    static inline int sequence = 1;
};

}  // namespace vantorra
