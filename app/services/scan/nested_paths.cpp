#include "services/scan/nested_paths.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_set>

namespace vantorra {

std::vector<std::size_t> outermostPaths(const std::vector<std::string>& paths,
                                        const OsProfile& profile) {
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return paths[a].size() < paths[b].size();
    });
    const char sep = profile.separator()[0];
    // Folded forms of the kept paths; they own the text the views point into.
    std::deque<std::string> keptText;
    std::unordered_set<std::string_view> kept;
    std::vector<bool> keep(paths.size(), false);
    for (auto i : order) {
        std::string folded = profile._fold(paths[i]);
        const std::string_view f(folded);
        // `f` is under a kept K when f == K, or f starts with K and K ends with the separator
        // (a root), or f starts with K + separator: every such K is f itself or a cut of f just
        // before or just after one of its separators.
        bool inside = kept.count(f) > 0;
        for (std::size_t at = f.find(sep); !inside && at != std::string_view::npos;
             at = f.find(sep, at + 1)) {
            inside = (at > 0 && kept.count(f.substr(0, at))) || kept.count(f.substr(0, at + 1));
        }
        if (inside) continue;
        keep[i] = true;
        keptText.push_back(std::move(folded));
        kept.insert(keptText.back());
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

}  // namespace vantorra
