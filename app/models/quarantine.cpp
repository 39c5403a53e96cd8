/*
 * Converts quarantine batches and their items to JSON and back, and keeps the path-to-text list.
 * Reading goes through small helpers that look up a key, check its type and throw
 * std::invalid_argument naming it. A batch passes each array element to the item reader, so one
 * bad item rejects the whole batch and no partly filled one is returned. The keys written by
 * toJson and read by fromJson must stay the same.
 */
#include "models/quarantine.h"

#include "util/timestamps.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vantorra {
namespace {

using Json = nlohmann::ordered_json;

// The reference points into `object`, so it may be used only while that value lives unchanged.
const Json& member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return *it;
}

std::string text(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
    return v.get<std::string>();
}

// Any JSON number, truncated to an integer.
std::int64_t integer(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(u);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // The limit lies just below 2^63 (about 9.223e18), so the cast below cannot overflow; NaN
        // and infinity are refused too. 1.9 gives 1 and -1.9 gives -1.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
        return std::int64_t(d);
    }
    throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
}

}  // namespace

void PathMessages::set(const std::string& path, const std::string& text) {
    // Paths are matched as exact text, without folding or normalizing, so two spellings of one
    // place get two entries.
    for (auto& e : _entries) {
        if (e.first == path) {
            e.second = text;
            return;
        }
    }
    _entries.emplace_back(path, text);
}

// The pointer leads into the entry vector; adding another path with set() may invalidate it.
const std::string* PathMessages::find(const std::string& path) const {
    for (const auto& e : _entries)
        if (e.first == path) return &e.second;
    return nullptr;
}

Json QuarantineItem::toJson() const {
    Json j;
    j["originalPath"] = originalPath;
    j["quarantinePath"] = quarantinePath;
    j["sizeBytes"] = sizeBytes;
    j["fileCount"] = fileCount;
    j["category"] = clutterCategoryName(category);
    j["tier"] = riskTierName(tier);
    return j;
}

QuarantineItem QuarantineItem::fromJson(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("item is not an object");
    QuarantineItem item;
    item.originalPath = text(object, "originalPath");
    item.quarantinePath = text(object, "quarantinePath");
    item.sizeBytes = integer(object, "sizeBytes");
    item.fileCount = integer(object, "fileCount");
    // The category and tier are stored as words, and a word the parser does not know rejects the
    // item instead of falling back to the default.
    const auto category = parseClutterCategory(text(object, "category"));
    if (!category) throw std::invalid_argument("unknown category");
    item.category = *category;
    const auto tier = parseRiskTier(text(object, "tier"));
    if (!tier) throw std::invalid_argument("unknown tier");
    item.tier = *tier;
    return item;
}

std::int64_t QuarantineBatch::totalBytes() const {
    std::int64_t sum = 0;
    for (const auto& i : items) sum += i.sizeBytes;
    return sum;
}

std::int64_t QuarantineBatch::totalFiles() const {
    std::int64_t sum = 0;
    for (const auto& i : items) sum += i.fileCount;
    return sum;
}

Json QuarantineBatch::toJson() const {
    Json j;
    j["id"] = id;
    j["timestamp"] = timestamps::iso(timestamp);
    j["scopeRoot"] = scopeRoot;
    j["directory"] = directory;
    j["restored"] = restored;
    // Set before the loop so that a batch without items still writes an empty list; fromJson
    // throws when the key is missing.
    j["items"] = Json::array();
    for (const auto& i : items) j["items"].push_back(i.toJson());
    return j;
}

QuarantineBatch QuarantineBatch::fromJson(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("manifest is not an object");
    QuarantineBatch b;
    b.id = text(object, "id");
    b.timestamp = timestamps::parseIso(text(object, "timestamp"));
    // The text check accepts any string, so one that gives no valid date is stopped here.
    if (!b.timestamp.isValid()) throw std::invalid_argument("bad timestamp");
    b.scopeRoot = text(object, "scopeRoot");
    b.directory = text(object, "directory");
    const auto restored = object.find("restored");
    // This key may be absent or null, which leaves the default false; any other non-boolean, such
    // as the text "true", throws.
    if (restored != object.end() && !restored->is_null()) {
        if (!restored->is_boolean()) throw std::invalid_argument("\"restored\" is not a boolean");
        b.restored = restored->get<bool>();
    }
    const Json& items = member(object, "items");
    if (!items.is_array()) throw std::invalid_argument("\"items\" is not a list");
    for (const auto& i : items) b.items.push_back(QuarantineItem::fromJson(i));
    return b;
}

}  // namespace vantorra
