/*
 * Turns one API call into a line in the application log and a text file of its own, masking
 * credentials on the way. The secret values are first collected from the request headers, then cut
 * out of the URL, error text, headers and bodies before these are written. Older files are pruned
 * just before a new one is added, and the remaining ones are later read back for the diagnostics
 * bundle. File names begin with the time of the call, so sorting by path stands in for sorting by
 * age.
 */
#include "services/api_log.h"

#include "platform/host.h"
#include "services/logging.h"
#include "util/text_util.h"
#include "util/timestamps.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace vantorra {
namespace {

std::string toLower(std::string s) {
    // std::tolower is defined only for unsigned char values and EOF, so the lambda takes an
    // unsigned char; a negative char from a non-ASCII byte would be undefined behaviour.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Files hold UTF-8 text; anything else a server sent is shown with replacement characters.
std::string utf8(const std::string& s) {
    if (isValidUtf8(s)) return s;
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdString();
}

// The secrets carried by the request headers. Besides redacting those headers, every
// other part of the record is scrubbed of them too, in case a server echoes the key back.
std::vector<std::string> secretsOf(const HeaderList& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers) {
        const auto n = toLower(name);
        std::string v = value;
        if (n == "authorization") {
            // Only the token after the scheme is the secret: "Bearer abcd1234" yields "abcd1234",
            // so an echo of the bare key is found too. Without that exact prefix the whole value
            // counts as the secret.
            if (v.rfind("Bearer ", 0) == 0) v = v.substr(7);
        } else if (n != "x-api-key") {
            continue;
        }
        v = trimmed(v);
        // Very short values would garble unrelated text when replaced everywhere, and an empty one
        // would match at every position, so the loop in scrub() would not end.
        if (v.size() >= 4) out.push_back(v);
    }
    return out;
}

std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at))
            text.replace(at, s.size(), "***REDACTED***");
    }
    return text;
}

// The result has no particular order, so both callers sort it. Opening a directory that cannot be
// read throws, which the callers catch; an entry whose type cannot be read is just skipped.
std::vector<fs::path> logFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (!e.is_regular_file(ec) || ec) continue;
        const auto name = e.path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0)
            files.push_back(e.path());
    }
    return files;
}

}  // namespace

std::string ApiLog::dir() {
    return Host::homeDir() + "/.vantorra/logs/api";
}

std::string ApiLog::redact(const std::string& name, const std::string& value) {
    const auto n = toLower(name);
    if (n == "authorization") return "Bearer ***REDACTED***";
    if (n == "x-api-key") return "***REDACTED***";
    return value;
}

std::string ApiLog::shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Single quotes keep everything literal except the quote itself, so each one closes the
        // string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string ApiLog::curl(const std::string& url, const HeaderList& headers,
                         const std::string& body) {
    std::string out = "curl -sS -X POST " + shellQuote(url);
    for (const auto& [name, value] : headers)
        out += " \\\n  -H " + shellQuote(name + ": " + redact(name, value));
    if (!body.empty()) out += " \\\n  --data " + shellQuote(body);
    return out;
}

void ApiLog::_prune() {
    try {
        auto files = logFiles(dir());
        std::sort(files.begin(), files.end());
        // Room is left for the file that record() writes next: with 40 files present the excess is
        // 40 - 39 = 1 and the oldest goes. With 39 or fewer it is zero or negative, which is why
        // the type is signed, and nothing is removed.
        const ptrdiff_t excess = ptrdiff_t(files.size()) - (kKeep - 1);
        for (ptrdiff_t i = 0; i < excess; ++i) {
            std::error_code ec;
            fs::remove(files[size_t(i)], ec);
        }
    } catch (...) {
    }
}

void ApiLog::record(const ApiCallRecord& c) {
    if (Log::instance() == nullptr) return;
    const auto secrets = secretsOf(c.requestHeaders);
    const std::string url = scrub(c.url, secrets);
    const std::optional<std::string> error =
        c.error ? std::optional(scrub(*c.error, secrets)) : std::nullopt;
    const std::string status = c.status ? std::to_string(*c.status) : "ERR";

    Log::event("API POST " + url + " -> " + status + " in " + std::to_string(c.elapsedMs) + "ms" +
               (error ? " :: " + *error : std::string()) + " [" + c.provider + "/" + c.model + "]");

    try {
        std::error_code ec;
        fs::create_directories(dir(), ec);
        if (ec) return;
        _prune();

        const auto now = std::chrono::system_clock::now();
        char seq[32];
        // The counter tells apart calls of this process that share a time stamp; the first is
        // written as 001.
        std::snprintf(seq, sizeof seq, "%03d", sequence++);
        const std::string file = dir() + "/api-" + timestamps::compactMs(now) + "-" + seq + ".log";

        std::ostringstream o;
        o << "# Vantorra API call\n";
        o << "timestamp:   " << timestamps::iso(now) << "\n";
        o << "provider:    " << c.provider << "\n";
        o << "model:       " << c.model << "\n";
        o << "method:      POST\n";
        o << "url:         " << url << "\n";
        o << "status:      " << (c.status ? std::to_string(*c.status) : "(no response)") << "\n";
        o << "latency_ms:  " << c.elapsedMs << "\n";
        o << "error:       " << (error ? *error : "(none)") << "\n";
        o << "\n";
        o << "## curl (API key redacted)\n";
        o << scrub(curl(url, c.requestHeaders, c.requestBody), secrets) << "\n";
        o << "\n";
        o << "## request headers (redacted)\n";
        for (const auto& [name, value] : c.requestHeaders)
            o << name << ": " << scrub(redact(name, value), secrets) << "\n";
        o << "\n";
        o << "## request body\n";
        o << (c.requestBody.empty() ? "(empty)" : scrub(c.requestBody, secrets)) << "\n";
        o << "\n";
        o << "## response headers\n";
        if (c.responseHeaders && !c.responseHeaders->empty()) {
            for (const auto& [name, value] : *c.responseHeaders)
                o << utf8(scrub(name, secrets)) << ": " << utf8(scrub(redact(name, value), secrets))
                  << "\n";
            o << "\n";
        } else {
            o << "(none)\n";
        }
        o << "## response body\n";
        o << ((c.responseBody && !c.responseBody->empty()) ? utf8(scrub(*c.responseBody, secrets))
                                                           : "(no body)")
          << "\n";

        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << o.str();
    } catch (...) {
    }
}

std::vector<std::pair<std::string, std::string>> ApiLog::bundleEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        std::error_code ec;
        if (!fs::is_directory(dir(), ec)) return out;
        auto files = logFiles(dir());
        std::sort(files.begin(), files.end(), std::greater<>());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            if (!in) continue;
            std::string text{std::istreambuf_iterator<char>(in), {}};
            // A file that fails to read or is not valid UTF-8 loses only its own entry; the rest
            // are still returned.
            if (in.bad() || !isValidUtf8(text)) continue;
            out.emplace_back("api/" + f.filename().string(), std::move(text));
        }
    } catch (...) {
    }
    return out;
}

}  // namespace vantorra
