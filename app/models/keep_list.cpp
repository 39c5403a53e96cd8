/*
 * Decides whether a path is on the user's keep-list, makes entries from findings, and converts the
 * list to and from JSON text. An entry without a category keeps its path from every rule, so the
 * category's presence must survive the round trip. Decoding is all or nothing: the first bad entry
 * throws and no partial list is returned.
 */
#include "models/keep_list.h"

#include "util/text_util.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <stdexcept>

namespace vantorra {

bool keeps(const std::vector<KeepEntry>& entries, const std::string& path, ClutterCategory category,
           const OsProfile& profile) {
    for (const KeepEntry& e : entries) {
        // An entry tied to another category is passed over, but a later entry can still match.
        if (e.category && *e.category != category) continue;
        if (profile.isUnder(path, e.path)) return true;
    }
    return false;
}

KeepEntry keepEntryFor(const Finding& finding, bool wholeRule) {
    if (!wholeRule) return {finding.path, std::nullopt};
    // "/home/u/x.log" gives the folder "/home/u"; for "/x" the slash is at 0 and substr would give
    // "", so "/" is used.
    const size_t slash = finding.path.find_last_of('/');
    std::string folder =
        slash == std::string::npos || slash == 0 ? std::string("/") : finding.path.substr(0, slash);
    return {std::move(folder), finding.category};
}

std::string encodeKeepList(const std::vector<KeepEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const KeepEntry& e : entries) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        // JSON text must be UTF-8 and dump throws on other bytes, so such a path travels as base64
        // and comes back byte for byte.
        if (isValidUtf8(e.path))
            item["path"] = e.path;
        else
            item["pathBase64"] =
                QByteArray(e.path.data(), qsizetype(e.path.size())).toBase64().toStdString();
        if (e.category) item["category"] = clutterCategoryName(*e.category);
        list.push_back(std::move(item));
    }
    return list.dump();
}

std::vector<KeepEntry> decodeKeepList(const std::string& text) {
    nlohmann::json list;
    try {
        list = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("the keep-list is not JSON");
    }
    if (!list.is_array()) throw std::runtime_error("the keep-list is not a list");
    std::vector<KeepEntry> out;
    for (const auto& item : list) {
        // Each accepted entry adds one to `out`, so this is the entry's position counted from 1.
        const std::string where = "entry " + std::to_string(out.size() + 1);
        if (!item.is_object()) throw std::runtime_error(where + " is not an object");
        KeepEntry e;
        // The contains checks must come first, because operator[] on a const JSON object requires
        // the key to exist. When both keys hold text, "path" wins.
        if (item.contains("path") && item["path"].is_string()) {
            e.path = item["path"].get<std::string>();
        } else if (item.contains("pathBase64") && item["pathBase64"].is_string()) {
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(item["pathBase64"].get<std::string>()),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) throw std::runtime_error(where + " has a path that is not base64");
            e.path = decoded.decoded.toStdString();
        }
        // Also catches an entry with neither path key, whose path is still empty.
        if (e.path.empty() || e.path[0] != '/')
            throw std::runtime_error(where + " has no absolute path");
        if (item.contains("category")) {
            if (!item["category"].is_string())
                throw std::runtime_error(where + " has a category that is not text");
            e.category = parseClutterCategory(item["category"].get<std::string>());
            // Ignoring an unknown category would leave it unset, and the entry would then keep its
            // path from every rule.
            if (!e.category) throw std::runtime_error(where + " has an unknown category");
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace vantorra
