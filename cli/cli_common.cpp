#include "cli_common.h"

#include "services/scan/host_detect_config.h"
#include "services/scan/scan_store.h"
#include "util/text_util.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace vantorra::cli {

nlohmann::ordered_json findingJson(const Finding& f) {
    nlohmann::ordered_json j;
    j["id"] = f.id;
    j["category"] = clutterCategoryName(f.category);
    j["path"] = f.path;
    j["name"] = f.name;
    j["sizeBytes"] = f.sizeBytes;
    j["fileCount"] = f.fileCount;
    j["tier"] = riskTierName(f.tier);
    j["description"] = f.description;
    if (f.lastModified)
        j["lastModified"] = f.lastModified->toString(Qt::ISODateWithMs).toStdString();
    else
        j["lastModified"] = nullptr;
    j["containsRecentFiles"] = f.containsRecentFiles;
    j["extra"] = nlohmann::ordered_json::object();
    for (const auto& [k, v] : f.extra) j["extra"][k] = v;
    return j;
}

namespace {

// A JSON string as nlohmann's dump writes valid UTF-8 without forcing ASCII: quotes,
// backslashes and control characters escaped, every other byte as it is.
// From `at`, the first position of a byte JSON escapes (a control byte, '"' or '\\'), skipping
// whole words that hold none; the text's end when there is none.
std::size_t plainRunEnd(const std::string& text, std::size_t at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    for (std::uint64_t w = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&w, text.data() + at, 8);
        // Bytes below 0x20 (high bytes are never below it), then the two that need a backslash.
        const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
        if (control | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'))) break;
    }
    for (; at < text.size(); ++at) {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u < 0x20 || u == '"' || u == '\\') return at;
    }
    return at;
}

void appendString(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        i = plainRunEnd(text, i);
        if (i == text.size()) break;
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// As `appendString(out, time.toString(Qt::ISODateWithMs).toStdString())`, without the
// formatter for the usual case: a local time in years 1-9999.
void appendIsoTime(std::string& out, const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    if (time.timeSpec() != Qt::LocalTime || !date.isValid() || !clock.isValid() ||
        date.year() < 1 || date.year() > 9999) {
        appendString(out, time.toString(Qt::ISODateWithMs).toStdString());
        return;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03d\"",
                                date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                                clock.second(), clock.msec());
    out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

void writeFindingJson(std::string& out, const Finding& f) {
    auto key = [&](const char* name) {
        out += "      \"";
        out += name;
        out += "\": ";
    };
    out += "    {\n";
    key("id");
    appendString(out, f.id);
    out += ",\n";
    key("category");
    appendString(out, clutterCategoryName(f.category));
    out += ",\n";
    key("path");
    appendString(out, f.path);
    out += ",\n";
    key("name");
    appendString(out, f.name);
    out += ",\n";
    key("sizeBytes");
    out += std::to_string(f.sizeBytes);
    out += ",\n";
    key("fileCount");
    out += std::to_string(f.fileCount);
    out += ",\n";
    key("tier");
    appendString(out, riskTierName(f.tier));
    out += ",\n";
    key("description");
    appendString(out, f.description);
    out += ",\n";
    key("lastModified");
    if (f.lastModified)
        appendIsoTime(out, *f.lastModified);
    else
        out += "null";
    out += ",\n";
    key("containsRecentFiles");
    out += f.containsRecentFiles ? "true" : "false";
    out += ",\n";
    key("extra");
    if (f.extra.empty()) {
        out += "{}";
    } else {
        out += "{";
        bool firstExtra = true;
        for (const auto& [k, v] : f.extra) {
            out += firstExtra ? "\n        " : ",\n        ";
            firstExtra = false;
            appendString(out, k);
            out += ": ";
            appendString(out, v);
        }
        out += "\n      }";
    }
    out += "\n    }";
}

bool fitsJson(const Finding& f) {
    if (!isValidUtf8(f.path) || !isValidUtf8(f.name) || !isValidUtf8(f.description)) return false;
    for (const auto& [k, v] : f.extra)
        if (!isValidUtf8(k) || !isValidUtf8(v)) return false;
    return true;
}

void appendFindings(nlohmann::ordered_json& array, const std::vector<Finding>& findings) {
    for (const auto& f : findings) {
        if (!fitsJson(f)) {
            std::cerr << "vantorra-cli: left out finding " << f.id
                      << ": its path is not valid UTF-8\n";
            continue;
        }
        array.push_back(findingJson(f));
    }
}

std::optional<DetectConfig> detectConfig(ScanStore& store, const std::string& dbPath) {
    auto config = hostDetectConfig(store, dbPath);
    if (!config)
        std::cerr << "vantorra-cli: " << dbPath << " holds no finished scan (no scopeRoot)\n";
    return config;
}

bool leftOutNotUtf8(const std::string& command, const std::string& path) {
    if (isValidUtf8(path)) return false;
    const QString shown = QString::fromUtf8(path.data(), qsizetype(path.size()));
    std::cerr << "vantorra-cli: " << command << ": left out " << shown.toStdString()
              << ": the path is not valid UTF-8\n";
    return true;
}

bool leftOutNotUtf8(const std::string& command,
                    std::initializer_list<const std::optional<std::string>*> paths) {
    bool any = false;
    for (const auto* p : paths)
        if (*p && leftOutNotUtf8(command, **p)) any = true;
    return any;
}

}  // namespace vantorra::cli
