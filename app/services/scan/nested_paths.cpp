#include "services/scan/nested_paths.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>

namespace vantorra {
namespace {

// How many leading bytes two texts share, compared a word at a time.
std::size_t commonPrefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

std::vector<std::size_t> outermostPaths(const std::vector<std::string>& paths,
                                        const OsProfile& profile) {
    return outermostPaths(
        paths.size(), [&](std::size_t i) -> const std::string& { return paths[i]; }, profile);
}

std::vector<std::size_t> outermostPaths(
    std::size_t count, const std::function<const std::string&(std::size_t)>& pathAt,
    const OsProfile& profile) {
    const char sep = profile.separator()[0];
    // Folded forms: views of the caller's text where folding keeps it, otherwise of `foldedText`.
    std::deque<std::string> foldedText;
    struct Entry {
        std::string_view folded;
        std::size_t length;  // of the path as given: paths are taken shortest first
        std::size_t index;
        std::uint64_t key = 0;  // see below
    };
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = pathAt(i);
        const std::string_view folded =
            profile._foldKeeps(path) ? path : foldedText.emplace_back(profile.fold(path));
        entries[i] = {folded, path.size(), i, 0};
    }
    // Taken shortest first, equal lengths in list order.
    const auto earlier = [](const Entry& a, const Entry& b) {
        return a.length != b.length ? a.length < b.length : a.index < b.index;
    };
    // Byte order with the separator below every other byte: a path is then followed directly
    // by what it covers (itself again and everything under it), so the paths covering one are
    // the chain of blocks still open when it comes. The byte map keeps that order in 8 bits.
    const auto rank = [sep](char c) -> std::uint8_t {
        const auto u = static_cast<std::uint8_t>(c);
        const auto s = static_cast<std::uint8_t>(sep);
        return u == s ? 0 : u < s ? static_cast<std::uint8_t>(u + 1) : u;
    };
    // Most comparisons are settled by the 8 bytes after what every path shares, read once.
    std::size_t shared = count > 0 ? entries[0].folded.size() : 0;
    for (const Entry& e : entries)
        shared = commonPrefix(entries[0].folded.substr(0, shared), e.folded);
    for (Entry& e : entries) {
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t at = shared + k;
            e.key = (e.key << 8) | (at < e.folded.size() ? rank(e.folded[at]) : 0U);
        }
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        const std::size_t at = commonPrefix(a.folded, b.folded);
        if (at < a.folded.size() && at < b.folded.size())
            return rank(a.folded[at]) < rank(b.folded[at]);
        if (a.folded.size() != b.folded.size()) return a.folded.size() < b.folded.size();
        return earlier(a, b);
    });
    // `k` covers `p` when p == k, or p starts with k and k ends with the separator (a root), or
    // p starts with k + separator.
    const auto covers = [sep](std::string_view k, std::string_view p) {
        if (k.empty() || p.size() < k.size() || p.compare(0, k.size(), k) != 0) return p == k;
        return p.size() == k.size() || k.back() == sep || p[k.size()] == sep;
    };
    // A path is dropped when one taken before it covers it (covering is transitive, so a
    // dropped cover has a kept one that covers the path too).
    struct Open {
        std::string_view path;
        const Entry* first;  // the earliest taken of it and the paths covering it
    };
    std::vector<Open> chain;
    std::vector<bool> keep(count, false);
    for (const Entry& e : entries) {
        while (!chain.empty() && !covers(chain.back().path, e.folded)) chain.pop_back();
        const Entry* first = &e;
        if (!chain.empty() && earlier(*chain.back().first, e)) first = chain.back().first;
        keep[e.index] = first == &e;
        chain.push_back({e.folded, first});
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

}  // namespace vantorra
