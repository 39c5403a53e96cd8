#pragma once

#include "models/finding.h"
#include "models/os_profile.h"

#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// One thing the user asked never to be suggested again: a path with everything beneath it,
// or, with a category, only what that rule finds at or under the folder.
struct KeepEntry {
    std::string path;
    std::optional<ClutterCategory> category;
    bool operator==(const KeepEntry&) const = default;
};

// True when `entries` keep a candidate of `category` at `path`.
bool keeps(const std::vector<KeepEntry>& entries, const std::string& path, ClutterCategory category,
           const OsProfile& profile);

// What "Never suggest this again" keeps for a finding: its path, or with `wholeRule` what its
// rule finds in the folder holding it.
KeepEntry keepEntryFor(const Finding& finding, bool wholeRule);

// The keep-list as JSON text: [{"path": ..., "category": ...}], a path that is not UTF-8 as
// "pathBase64" instead of "path", "category" left out for a path kept from every rule.
std::string encodeKeepList(const std::vector<KeepEntry>& entries);
// Throws std::runtime_error naming what is wrong when the text is not such a list.
std::vector<KeepEntry> decodeKeepList(const std::string& text);

}  // namespace vantorra
