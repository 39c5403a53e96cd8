/*
 * Turns findings and finished scans into the JSON that commands print, and parses the options that
 * scanning commands share. A finding has to pass fitsJson before writeFindingJson builds its text
 * by hand; appendFindings does both in that order and parses the text back, so both forms come
 * from one writer. Text that is not valid UTF-8 is reported on stderr instead of being altered.
 * Results go to stdout and messages to stderr, which keeps stdout parseable.
 */
#include "cli_common.h"

#include "cli_command.h"
#include "services/scan/host_detect_config.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scan_messages.h"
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

namespace {

// As `appendJsonString(out, time.toString(Qt::ISODateWithMs).toStdString())`, without the
// formatter for the usual case: a local time in years 1-9999.
void appendIsoTime(std::string& out, const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    // toString adds a Z or an offset to times that are not local, and the four-digit year below
    // cannot hold other years, so these cases take the slower route.
    if (time.timeSpec() != Qt::LocalTime || !date.isValid() || !clock.isValid() ||
        date.year() < 1 || date.year() > 9999) {
        appendJsonString(out, time.toString(Qt::ISODateWithMs).toStdString());
        return;
    }
    // A result such as "2024-03-05T07:08:09.045" is 25 characters with its quotes, so it fits and
    // n is never a truncated length. It needs no escaping.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03d\"",
                                date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                                clock.second(), clock.msec());
    out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

void writeFindingJson(std::string& out, const Finding& f,
                      const std::optional<std::optional<std::int64_t>>& diskBytes) {
    auto key = [&](const char* name) {
        out += "      \"";
        out += name;
        out += "\": ";
    };
    out += "    {\n";
    key("id");
    appendJsonString(out, f.id);
    out += ",\n";
    key("category");
    appendJsonString(out, clutterCategoryName(f.category));
    out += ",\n";
    key("path");
    appendJsonString(out, f.path);
    out += ",\n";
    key("name");
    appendJsonString(out, f.name);
    out += ",\n";
    key("sizeBytes");
    out += std::to_string(f.sizeBytes);
    out += ",\n";
    // Two levels of optional: the outer decides whether the key appears at all, the inner whether
    // it holds a number or null.
    if (diskBytes) {
        key("diskBytes");
        out += *diskBytes ? std::to_string(**diskBytes) : std::string("null");
        out += ",\n";
    }
    key("fileCount");
    out += std::to_string(f.fileCount);
    out += ",\n";
    key("tier");
    appendJsonString(out, riskTierName(f.tier));
    out += ",\n";
    key("description");
    appendJsonString(out, f.description);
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
    // An empty object is written as {} on one line, matching what an indented dump does.
    if (f.extra.empty()) {
        out += "{}";
    } else {
        out += "{";
        bool firstExtra = true;
        for (const auto& [k, v] : f.extra) {
            // The separator goes before each pair, so no comma follows the last one.
            out += firstExtra ? "\n        " : ",\n        ";
            firstExtra = false;
            appendJsonString(out, k);
            out += ": ";
            appendJsonString(out, v);
        }
        out += "\n      }";
    }
    // Ends without a comma or newline; whoever joins several findings adds the separators.
    out += "\n    }";
}

// Covers the free text that writeFindingJson emits, including both keys and values of extra. A new
// free-text field there needs a check here too.
bool fitsJson(const Finding& f) {
    if (!isValidUtf8(f.path) || !isValidUtf8(f.name) || !isValidUtf8(f.description)) return false;
    for (const auto& [k, v] : f.extra)
        if (!isValidUtf8(k) || !isValidUtf8(v)) return false;
    return true;
}

void appendFindings(nlohmann::ordered_json& array, const std::vector<Finding>& findings) {
    for (const auto& f : findings) {
        // Has to come before the parse, which throws on invalid UTF-8 and would lose the remaining
        // findings.
        if (!fitsJson(f)) {
            std::cerr << "vantorra-cli: left out finding " << f.id
                      << ": its path is not valid UTF-8\n";
            continue;
        }
        std::string text;
        writeFindingJson(text, f);
        array.push_back(nlohmann::ordered_json::parse(text));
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
    // fromUtf8 puts replacement characters in place of the bad bytes, so the message itself is
    // valid text.
    const QString shown = QString::fromUtf8(path.data(), qsizetype(path.size()));
    std::cerr << "vantorra-cli: " << command << ": left out " << shown.toStdString()
              << ": the path is not valid UTF-8\n";
    return true;
}

bool leftOutNotUtf8(const std::string& command,
                    std::initializer_list<const std::optional<std::string>*> paths) {
    bool any = false;
    // Does not stop at the first hit, so every bad path gets its own message. Empty optionals are
    // skipped, but the pointers must not be null.
    for (const auto* p : paths)
        if (*p && leftOutNotUtf8(command, **p)) any = true;
    return any;
}

int printScanSummary(const std::string& command, const std::string& dbPath, const std::string& root,
                     double seconds, bool listUnscanned) {
    auto store = ScanStore::open(dbPath);
    nlohmann::ordered_json out;
    out["dbPath"] = dbPath;
    out["root"] = root;
    // A count missing from the meta table is printed as 0, unlike diskBytes, whose key is dropped.
    out["files"] = store->metaInt("fileCount").value_or(0);
    out["dirs"] = store->metaInt("dirCount").value_or(0);
    out["bytes"] = store->metaInt("apparentBytes").value_or(0);
    // Allocated, each inode once; absent when the index has no such figure.
    if (const auto disk = store->metaInt(kMetaAllocatedBytes)) out["diskBytes"] = *disk;
    out["skipped"] = store->metaInt("skipped").value_or(0);
    if (listUnscanned) {
        // Folders not entered, by path; one that JSON cannot carry is said on stderr instead.
        out["otherFileSystems"] = nlohmann::ordered_json::array();
        out["excluded"] = nlohmann::ordered_json::array();
        // Both arrays are created before the loop, so a scan that entered every folder still
        // prints them as [].
        for (const auto& n : store->unscannedNodes()) {
            if (leftOutNotUtf8(command, n.path)) continue;
            out[n.unscanned == Unscanned::otherFileSystem ? "otherFileSystems" : "excluded"]
                .push_back(n.path);
        }
    }
    out["seconds"] = seconds;
    store->dispose();
    try {
        // dump() throws before anything is streamed, so a root that is not UTF-8 leaves no partial
        // line on stdout.
        std::cout << out.dump() << std::endl;
    } catch (const nlohmann::json::type_error&) {
        // JSON holds only UTF-8; a mangled path would name another file.
        std::cerr << "The " << command << " finished (" << dbPath
                  << "), but its root is not valid UTF-8 and cannot be printed as JSON\n";
        return kExitFailure;
    }
    return kExitOk;
}

std::optional<int> takeScanOption(const std::vector<std::string>& args, std::size_t& i,
                                  std::optional<std::string>& db, ScanOptions& options) {
    if (args[i] == "--db") {
        // A second --db is refused as well, because db is already set by then.
        if (i + 1 >= args.size() || db) return usageError("--db needs one PATH");
        // Leaves i on the value, not after it; the caller's own loop step moves on. For --db a.db
        // at index 0, i becomes 1.
        db = args[++i];
    } else if (args[i] == "--cross-file-systems") {
        options.crossFileSystems = true;
    } else if (args[i] == "--exclude") {
        if (i + 1 >= args.size() || args[i + 1].empty())
            return usageError("--exclude needs a PATH");
        // May be given several times; each path is added to the list.
        options.excluded.push_back(args[++i]);
    } else {
        // Tells the caller to try its own options; i is unchanged.
        return std::nullopt;
    }
    return 0;
}

}  // namespace vantorra::cli
