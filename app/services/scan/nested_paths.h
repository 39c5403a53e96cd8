#pragma once

#include "models/os_profile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantorra {

// The paths that are not inside another kept path, as positions into `paths`, in their original
// order. Paths are taken shortest first (equal lengths in list order); a path under a kept path
// (`profile.isUnder`, which counts an equal path) is dropped, any other is kept. The paths are
// sorted once by their folded text, so the cost is that of the sort, not of the number of pairs.
std::vector<std::size_t> outermostPaths(const std::vector<std::string>& paths,
                                        const OsProfile& profile);
// The same over `count` paths read through `pathAt`, without copying them; each returned
// reference must stay valid until the call returns.
std::vector<std::size_t> outermostPaths(
    std::size_t count, const std::function<const std::string&(std::size_t)>& pathAt,
    const OsProfile& profile);

}  // namespace vantorra
