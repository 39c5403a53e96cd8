#include "services/scan/nested_paths.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vantorra {

std::vector<std::size_t> outermostPaths(const std::vector<std::string>& paths,
                                        const OsProfile& profile) {
    return outermostPaths(
        paths.size(), [&](std::size_t i) -> const std::string& { return paths[i]; }, profile);
}

std::vector<std::size_t> outermostPaths(
    std::size_t count, const std::function<const std::string&(std::size_t)>& pathAt,
    const OsProfile& profile) {
    std::vector<std::size_t> lengths(count);
    for (std::size_t i = 0; i < count; ++i) lengths[i] = pathAt(i).size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    std::vector<std::size_t>().swap(lengths);
    const char sep = profile.separator()[0];
    // Folded forms of the kept paths: views of the caller's text where folding changed nothing,
    // otherwise of `keptText`, which owns them.
    std::deque<std::string> keptText;
    std::unordered_set<std::string_view> kept;
    // Whether a cut of a folder prefix (text up to and including its last separator) is kept.
    // Many paths share a folder. An answer can only change when a path no longer than its
    // prefix is kept (cuts of a prefix are never longer), so keeping such a path clears them.
    // Keys are views of the caller's text, or of `folderText` where folding changed the path.
    std::unordered_map<std::string_view, bool> folderAnswer;
    std::deque<std::string> folderText;
    std::size_t longestCached = 0;
    // `f` is under a kept K when f == K, or f starts with K and K ends with the separator
    // (a root), or f starts with K + separator: every such K is f itself or a cut of f just
    // before or just after one of its separators.
    auto cutsKept = [&](std::string_view f, std::size_t end) {
        for (std::size_t at = f.find(sep); at != std::string_view::npos && at < end;
             at = f.find(sep, at + 1)) {
            if ((at > 0 && kept.count(f.substr(0, at))) || kept.count(f.substr(0, at + 1)))
                return true;
        }
        return false;
    };
    std::vector<bool> keep(count, false);
    for (auto i : order) {
        const std::string& path = pathAt(i);
        std::string folded = profile._fold(path);
        const std::string_view f(folded);
        bool inside = kept.count(f) > 0;
        if (!inside) {
            const std::size_t last = f.rfind(sep);
            if (last != std::string_view::npos && last + 1 < f.size()) {
                std::string_view folder = f.substr(0, last + 1);
                if (folded == path) folder = std::string_view(path).substr(0, last + 1);
                auto it = folderAnswer.find(folder);
                if (it == folderAnswer.end()) {
                    if (folded != path) folder = folderText.emplace_back(folder);
                    it = folderAnswer.emplace(folder, cutsKept(f, last + 1)).first;
                    longestCached = std::max(longestCached, folder.size());
                }
                inside = it->second;
            } else {
                inside = cutsKept(f, f.size());
            }
        }
        if (inside) continue;
        keep[i] = true;
        if (f.size() <= longestCached) {
            folderAnswer.clear();
            folderText.clear();
            longestCached = 0;
        }
        if (folded == path) {
            kept.insert(std::string_view(path));
        } else {
            keptText.push_back(std::move(folded));
            kept.insert(keptText.back());
        }
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

}  // namespace vantorra
