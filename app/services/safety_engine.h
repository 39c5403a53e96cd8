#pragma once

#include "models/os_profile.h"
#include "models/safety_verdict.h"

#include <string>

namespace vantorra {

// The single gate in front of every removal. Refusals are values: every input gets a
// verdict, and callers act on the verdict's canonical path only. Immutable; holds no state
// besides its profile, and touches the file system only to test for links and resolve real
// paths (and only when asked to).
class SafetyEngine {
public:
    explicit SafetyEngine(OsProfile profile);

    const OsProfile& profile() const { return _profile; }

    SafetyVerdict evaluate(const std::string& path, const std::string& scope,
                           bool resolveOnDisk = true) const;
    std::string canonicalize(const std::string& path, bool resolveOnDisk) const;
    bool isWithinScope(const std::string& path, const std::string& scope) const;
    // `path` is already canonical.
    bool isProtected(const std::string& path) const;

private:
    // On-disk checks only mean something when the profile's path style is the host's.
    bool _diskUsable() const;

    OsProfile _profile;
};

}  // namespace vantorra
