#pragma once

#include <string>

namespace vantorra {

// Why the Safety Engine refused a path; `none` when it allowed it.
enum class SafetyBlock {
    none,
    outsideScope,
    protectedPath,
    symlink,
    nonAbsolute,
    // The program's own data folder, something inside it, or a folder that holds it.
    dataDirectory,
    // A folder that holds a protected location: removing it would remove that too.
    containsProtected,
};

// The member name, e.g. "protectedPath".
std::string safetyBlockName(SafetyBlock block);
// The fixed text shown to users and written to logs.
std::string safetyBlockReason(SafetyBlock block);

// The Safety Engine's answer. Callers act on `path`, never on the text they passed in.
struct SafetyVerdict {
    bool allowed = false;
    SafetyBlock block = SafetyBlock::nonAbsolute;
    // The canonical path; the input unchanged for nonAbsolute; for symlink the input made
    // absolute and normalized without resolving links.
    std::string path;

    static SafetyVerdict allow(std::string path) {
        return SafetyVerdict{true, SafetyBlock::none, std::move(path)};
    }
    static SafetyVerdict deny(SafetyBlock block, std::string path) {
        return SafetyVerdict{false, block, std::move(path)};
    }

    std::string reason() const { return safetyBlockReason(block); }
    // "SafetyVerdict(ALLOW, /p)" or "SafetyVerdict(DENY(protectedPath), /usr/bin)".
    std::string toString() const;

    bool operator==(const SafetyVerdict&) const = default;
};

}  // namespace vantorra
