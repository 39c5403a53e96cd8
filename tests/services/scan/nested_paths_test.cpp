/*
 * Checks outermostPaths, which returns the indices of the paths that lie inside no other path in
 * the list. A slow reference built on the profile's isUnder gives the same answer by comparing
 * each path with those already kept. Fixed cases pin both functions to expected indices, then
 * random trees compare the two with each other under Linux and Windows path rules.
 */
#include "services/scan/nested_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using vantorra::OsProfile;
using vantorra::outermostPaths;

namespace {

// The plain form: shortest first, compare each with every kept path.
std::vector<std::size_t> reference(const std::vector<std::string>& paths, const OsProfile& p) {
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by the length of the raw text visits /h/a before /h/a/, so the bare spelling wins
    // even when it comes later. The stable sort keeps equal lengths in input order, so the first
    // of two equal paths wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return paths[a].size() < paths[b].size(); });
    std::vector<std::string> kept;
    std::vector<bool> keep(paths.size());
    for (auto i : order) {
        bool inside = false;
        // An equal path must count as under, or duplicates would both be kept.
        for (const auto& k : kept) inside = inside || p.isUnder(paths[i], k);
        if (inside) continue;
        keep[i] = true;
        kept.push_back(paths[i]);
    }
    std::vector<std::size_t> out;
    // Walking the flags returns the indices in input order, not in order of length.
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

}  // namespace

TEST(NestedPaths, KeepsOutermostPathsLikeThePlainWalk) {
    const auto lin = OsProfile::linux("/home/u");
    const auto windows = OsProfile::windows("C:\\Users\\u");
    struct Case {
        const char* name;
        const OsProfile* profile;
        std::vector<std::string> paths;
        std::vector<std::size_t> expected;
    };
    // The expected values are positions in the input list: {1, 2} in the first case drops /h/a/b/c
    // because /h/a contains it.
    const std::vector<Case> cases = {
        {"inside a folder", &lin, {"/h/a/b/c", "/h/a", "/h/x"}, {1, 2}},
        {"sibling with a common prefix stays", &lin, {"/h/ab", "/h/a", "/h/a/b"}, {0, 1}},
        {"equal paths: the first emitted wins", &lin, {"/h/pip", "/h/.npm", "/h/pip"}, {0, 1}},
        {"trailing separator is the same path", &lin, {"/h/a/", "/h/a"}, {1}},
        {"the root swallows everything", &lin, {"/h/a", "/", "/x"}, {1}},
        {"dot segments fold", &lin, {"/h/a/../b/c", "/h/b"}, {1}},
        {"no case folding on POSIX", &lin, {"/H/a", "/h"}, {0, 1}},
        {"Windows folds case", &windows, {"C:\\Users\\u\\A\\b", "c:\\users\\u\\a"}, {1}},
        {"Windows drive root", &windows, {"C:\\x\\y", "C:\\"}, {1}},
        {"empty list", &lin, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outermostPaths(c.paths, *c.profile), c.expected) << c.name;
        EXPECT_EQ(reference(c.paths, *c.profile), c.expected) << c.name << " (reference)";
    }
}

TEST(NestedPaths, RandomTreesMatchThePlainWalk) {
    // Dot segments, trailing separators and (on Windows) case and trailing dots make the folded
    // text differ from the path, and its length too.
    struct Family {
        OsProfile profile;
        std::string root;
        std::string sep;
        std::vector<std::string> names;
    };
    const std::vector<Family> families = {
        {OsProfile::linux("/home/u"),
         "/",
         "/",
         {"a", "ab", "b", "node_modules", "x.log", "A", ".."}},
        {OsProfile::windows("C:\\Users\\u"), "C:\\", "\\", {"a", "a.", "A", "ab", "b ", "B", ".."}},
    };
    // The fixed seed gives the same trees on each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    for (const auto& family : families) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::string> paths;
            const int n = 1 + static_cast<int>(rng() % 200);
            for (int i = 0; i < n; ++i) {
                std::string p = family.root;
                const int depth = static_cast<int>(rng() % 5);
                // Builds one to five names. The first gets no separator because the root already
                // ends in one.
                for (int d = 0; d <= depth; ++d)
                    p += (d > 0 ? family.sep : "") + family.names[rng() % family.names.size()];
                if (rng() % 10 == 0) p += family.sep;
                paths.push_back(p);
            }
            // Rounds 0, 10, 20, 30 and 40 also hold the bare root, placed last so that its
            // position gives it no advantage.
            if (round % 10 == 0) paths.push_back(family.root);
            ASSERT_EQ(outermostPaths(paths, family.profile), reference(paths, family.profile))
                << family.root << " round " << round;
        }
    }
}
