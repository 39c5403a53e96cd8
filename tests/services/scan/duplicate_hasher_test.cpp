/*
 * Checks a hasher that takes groups of files said to have one size and returns sets of positions
 * whose contents are equal. Random but repeatable contents are written to a temporary tree, turned
 * into candidates and hashed, and the resulting sets are compared with hand-written ones, with a
 * plain digest-by-digest pass, or with both. Further tests pin the file and byte budget, which
 * runs on across calls on one hasher, so the order of calls on the same object matters. The last
 * tests drive the whole pipeline through a source and a sink callback, with one and two threads,
 * and check order, stopping and exceptions.
 */
#include "services/scan/duplicate_hasher.h"

#include "support/test_support.h"
#include "util/posix_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>

using vantorra::DuplicateHasher;
using vantorra::HashCandidate;
using vantorra::test::TempTree;
using Sets = std::vector<std::vector<std::size_t>>;

namespace {

// The generator is seeded on each call, so equal arguments give equal content and a failing case
// can be repeated. A different seed stands for unrelated content.
std::string bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Keeps only the index lists, in the order given, so comparisons also check the order of the sets
// and of the members in each.
Sets members(const vantorra::GroupHashOutcome& out) {
    Sets s;
    for (const auto& set : out.sets) s.push_back(set.members);
    return s;
}

// Every candidate gets the one size passed in, whatever the file really holds. Some tests depend
// on this to state a size that is wrong on purpose.
std::vector<HashCandidate> candidates(const std::vector<std::string>& paths, std::int64_t size) {
    std::vector<HashCandidate> g;
    g.reserve(paths.size());
    for (const auto& p : paths) g.push_back({p, size});
    return g;
}

// The plain pass: hash every file in order and group by digest.
Sets reference(const std::vector<HashCandidate>& group) {
    // A list searched from the front, not a map, keeps digests in order of first appearance. That
    // gives sets ordered by their first member, the order the hasher is held to.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> lists;
    for (std::size_t i = 0; i < group.size(); ++i) {
        auto d = DuplicateHasher::hashFile(group[i].path);
        // A file that gives no digest is left out, but the others keep their positions in the
        // group. This pass knows nothing of hard links and would report two names of one file as
        // duplicates, so the hard link test spells out its sets instead.
        if (!d) continue;
        auto it = std::find_if(lists.begin(), lists.end(), [&](auto& l) { return l.first == *d; });
        if (it == lists.end())
            lists.push_back({*d, {i}});
        else
            it->second.push_back(i);
    }
    Sets out;
    for (auto& l : lists)
        if (l.second.size() >= 2) out.push_back(l.second);
    return out;
}

}  // namespace

TEST(DuplicateHasher, HashFileIsLowercaseSha256OrNone) {
    TempTree t;
    EXPECT_EQ(DuplicateHasher::hashFile(t.file("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(DuplicateHasher::hashFile(t.file("empty")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Several 64 KiB reads and a short last one give the digest of the whole content.
    const auto big = bytes(3 * 65536 + 17, 1);
    const auto a = t.file("a", big), b = t.file("b", big);
    EXPECT_EQ(DuplicateHasher::hashFile(a), DuplicateHasher::hashFile(b));
    EXPECT_NE(DuplicateHasher::hashFile(a), DuplicateHasher::hashFile(t.file("c", big + "x")));
    // A missing path and a directory both come back as no digest, not as an exception.
    EXPECT_EQ(DuplicateHasher::hashFile(t / "missing"), std::nullopt);
    EXPECT_EQ(DuplicateHasher::hashFile(t.dir("folder")), std::nullopt);
}

TEST(DuplicateHasher, FindsExactlyTheIdenticalFilesOfAGroup) {
    TempTree t;
    const std::size_t n = std::size_t{64} * 1024;
    const auto base = bytes(n, 2);
    // Flips the lowest bit of one byte, so a changed copy keeps its length and differs from the
    // base at that position alone.
    auto change = [&](std::size_t at) {
        auto s = base;
        s[at] ^= 1;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::string> contents;
        Sets expected;
    };
    // In the last case positions 0 and 2 share the middle change and 1, 4 and 5 are the plain
    // base, while 3 stands alone and is dropped. The set holding 0 comes first although it is the
    // smaller one.
    const std::vector<Case> cases = {
        {"identical pair", {base, base}, {{0, 1}}},
        {"differ in the first byte", {base, change(0)}, {}},
        {"differ in the last byte", {base, change(n - 1)}, {}},
        {"same edges, differ in the middle", {base, change(n / 2)}, {}},
        {"two sets and a loner, ordered by first member",
         {change(n / 2), base, change(n / 2), change(7), base, base},
         {{0, 2}, {1, 4, 5}}},
    };
    // Runs on through all cases, so no two files in the shared tree get the same name.
    int k = 0;
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        for (const auto& content : c.contents)
            paths.push_back(t.file("c" + std::to_string(k++), content));
        // Limits far above what a case needs, so the budget cannot affect the sets. The LL suffix
        // is needed because 1 shifted by 40 does not fit an int.
        DuplicateHasher h(1000, 1LL << 40);
        const auto g = candidates(paths, static_cast<std::int64_t>(n));
        const auto out = h.hashGroup(g);
        EXPECT_EQ(members(out), c.expected) << c.name;
        EXPECT_EQ(out.attempted, paths.size()) << c.name;
        EXPECT_FALSE(out.budgetReached) << c.name;
        EXPECT_EQ(members(out), reference(g)) << c.name;
    }
}

TEST(DuplicateHasher, ActualSizeDecidesWhenAFileChangedSinceTheScan) {
    TempTree t;
    const auto base = bytes(10000, 3);
    // Same first and last 4 KiB, but one file grew in the middle after it was indexed.
    const auto grown = base.substr(0, 5000) + "extra" + base.substr(5000);
    // All three are stated as 10000 bytes, but b holds 10005. Its first and last 5000 bytes equal
    // those of the others, so equal edges and equal stated sizes must not be enough to match it.
    const auto g = candidates({t.file("a", base), t.file("b", grown), t.file("c", base)}, 10000);
    DuplicateHasher h(100, 1 << 30);
    EXPECT_EQ(members(h.hashGroup(g)), (Sets{{0, 2}}));
}

TEST(DuplicateHasher, HardLinksAreOneFileNotDuplicates) {
    TempTree t;
    const auto content = bytes(20000, 4);
    const auto a = t.file("a", content);
    const auto linkA = t / "a-link";
    ASSERT_EQ(::link(a.c_str(), linkA.c_str()), 0);
    const auto copy = t.file("copy", content);

    // One hasher serves both calls below, so its file count adds up over them.
    DuplicateHasher h(100, 1 << 30);
    // Only two names of one file: nothing to reclaim.
    auto out = h.hashGroup(candidates({a, linkA}, 20000));
    EXPECT_TRUE(members(out).empty());
    EXPECT_EQ(out.attempted, 2u);
    // With a real copy the file counts once, under its first name.
    out = h.hashGroup(candidates({linkA, a, copy}, 20000));
    EXPECT_EQ(members(out), (Sets{{0, 2}}));
    // Two names in the first call and three in the second. A further name of a file already seen
    // still counts as an attempt.
    EXPECT_EQ(h.filesAttempted(), 5);
}

TEST(DuplicateHasher, UnreadableFilesAreSkippedButCountAgainstTheBudget) {
    TempTree t;
    const auto content = bytes(5000, 5);
    const auto locked = t.file("locked", content);
    ::chmod(locked.c_str(), 0);
    // Mode 0 does not stop root, so the expected set depends on who runs the test: with root,
    // position 2 is a real duplicate too.
    const bool canStillRead = ::access(locked.c_str(), R_OK) == 0;  // root reads anything
    const auto g =
        candidates({t.file("a", content), t / "vanished", locked, t.file("b", content)}, 5000);
    DuplicateHasher h(100, 1 << 30);
    const auto out = h.hashGroup(g);
    EXPECT_EQ(members(out), (canStillRead ? Sets{{0, 2, 3}} : Sets{{0, 3}}));
    EXPECT_EQ(out.attempted, 4u);
    EXPECT_EQ(h.filesAttempted(), 4);
    // Four times the stated size, although the vanished file had no bytes to read: the budget is
    // charged before it is known whether a file can be read.
    EXPECT_EQ(h.bytesAttempted(), 4 * 5000);
}

TEST(DuplicateHasher, BudgetCountsAttemptsAndIndexedSizesAcrossGroups) {
    TempTree t;
    const auto content = bytes(1000, 6);
    std::vector<std::string> paths;
    paths.reserve(5);
    for (int i = 0; i < 5; ++i) paths.push_back(t.file("f" + std::to_string(i), content));
    // Indexed size 100 while the files hold 1000 bytes: the budget uses the index.
    const auto group = candidates(paths, 100);
    struct Case {
        std::int64_t maxFiles, maxBytes;
        std::vector<std::size_t> attempted;  // per call, three calls on the same group
        std::vector<bool> reached;
    };
    // Traced for 501 bytes: five files at 100 use 500 in the first call, the one byte left lets a
    // sixth file in during the second call, and the third call gets none. With 7 files the calls
    // get 5, 2 and 0. Ending a group exactly at the limit is not yet reported as reached; the next
    // call reports it.
    const std::vector<Case> cases = {
        {5, 1 << 30, {5, 0, 0}, {false, true, true}},  // exactly used up: the next group stops
        {7, 1 << 30, {5, 2, 0}, {false, true, true}},  // runs out inside the second group
        {100, 500, {5, 0, 0}, {false, true, true}},    // bytes exactly used up
        {100, 501, {5, 1, 0}, {false, true, true}},    // one byte left admits a whole file
        {0, 1 << 30, {0, 0, 0}, {true, true, true}},  {3, 1 << 30, {3, 0, 0}, {true, true, true}},
    };
    for (const auto& c : cases) {
        DuplicateHasher h(c.maxFiles, c.maxBytes);
        for (std::size_t call = 0; call < 3; ++call) {
            const auto out = h.hashGroup(group);
            EXPECT_EQ(out.attempted, c.attempted[call]) << c.maxFiles << "/" << c.maxBytes;
            EXPECT_EQ(out.budgetReached, c.reached[call]) << c.maxFiles << "/" << c.maxBytes;
            // All files hold the same content, so the files attempted form one set, positions 0 up
            // to the last attempted. A single file cannot form a set.
            if (out.attempted >= 2) {
                Sets all{{}};
                for (std::size_t i = 0; i < out.attempted; ++i) all[0].push_back(i);
                EXPECT_EQ(members(out), all);
            }
        }
        EXPECT_TRUE(h.truncated());
    }
}

TEST(DuplicateHasher, ParallelHashingMatchesThePlainPass) {
    TempTree t;
    const std::size_t n = std::size_t{300} * 1024;
    std::vector<std::string> variants;
    for (unsigned v = 0; v < 4; ++v) variants.push_back(bytes(n, 100 + v));
    variants.push_back(variants[0]);
    variants.back()[n / 2] ^= 1;  // same edges as variant 0
    // The fixed seed gives the same spread of variants on each run. With 40 files over 5 variants,
    // some must repeat.
    std::mt19937 rng(7);
    std::vector<std::string> paths;
    paths.reserve(40);
    for (int i = 0; i < 40; ++i)
        paths.push_back(t.file("p" + std::to_string(i), variants[rng() % variants.size()]));
    const auto g = candidates(paths, static_cast<std::int64_t>(n));
    const auto expected = reference(g);
    // Without this, an empty reference would let a hasher that finds nothing pass.
    ASSERT_FALSE(expected.empty());
    for (unsigned threads : {1u, 2u, 4u}) {
        DuplicateHasher h(1000, 1LL << 40, threads);
        const auto out = h.hashGroup(g);
        EXPECT_EQ(members(out), expected) << threads << " threads";
    }
}

TEST(DuplicateHasher, ManyFilesWithEqualEdgesSplitWhereTheyDiffer) {
    TempTree t;
    const std::size_t n = 5 * 65536 + 100;
    const auto base = bytes(n, 8);
    // Variants differ from the base in one byte of a different 64 KiB chunk each; all share the
    // first and last 4 KiB. 12 and 40 files: read side by side, and one by one.
    for (int count : {12, 40}) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            auto s = base;
            // Every fourth file stays equal to the base; the others change byte 65541, 131077 or
            // 196613. That makes four contents, with 3 files each in the round of 12 and 10 each
            // in the round of 40.
            if (i % 4) s[static_cast<std::size_t>(i % 4) * 65536 + 5] ^= 1;
            paths.push_back(t.file("v" + std::to_string(count) + "-" + std::to_string(i), s));
        }
        const auto g = candidates(paths, static_cast<std::int64_t>(n));
        DuplicateHasher h(1000, 1LL << 40);
        const auto out = h.hashGroup(g);
        EXPECT_EQ(members(out), reference(g)) << count;
        ASSERT_EQ(out.sets.size(), 4u) << count;
    }
}

TEST(DuplicateHasher, SparseFilesCompareByTheirBytesHolesReadingAsZeros) {
    TempTree t;
    constexpr off_t kSize = 1 << 20;
    // Each file: its holes, then what is written where (a written block of zeros is data on
    // disk but the same bytes as a hole). All share their first and last 4 KiB.
    struct Write {
        off_t at;
        std::string data;
    };
    const std::string zeros(8192, '\0');
    const std::vector<std::vector<Write>> files = {
        {},                                            // 0: all hole
        {},                                            // 1: the same
        {{0, std::string(kSize, '\0')}},               // 2: all written, all zeros
        {{300 << 10, "x"}},                            // 3: one byte amid holes
        {{300 << 10, "x"}},                            // 4: the same as 3
        {{300 << 10, zeros}},                          // 5: zeros written amid holes: as 0
        {{700 << 10, "x"}},                            // 6: a byte elsewhere
        {{300 << 10, "x"}, {900 << 10, "y"}},          // 7: as 3, then a byte more
        {{300 << 10, "x"}, {900 << 10, zeros}},        // 8: as 3, then zeros written: as 3
        {{0, std::string(kSize - 4096, '\0') + "z"}},  // 9: dense, a byte in the last 4 KiB
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto path = t.file("s" + std::to_string(i));
        // Extends the empty file to 1 MiB without writing, so all files have the same length
        // whatever is written into them next.
        ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
        for (const auto& w : files[i]) {
            auto f = vantorra::posix_fs::open(path, O_WRONLY);
            ASSERT_TRUE(vantorra::posix_fs::pwriteAll(f.get(), w.data.data(), w.data.size(), w.at));
        }
        paths.push_back(path);
    }
    const auto g = candidates(paths, kSize);
    DuplicateHasher h(1000, 1LL << 40);
    const auto out = members(h.hashGroup(g));
    EXPECT_EQ(out, reference(g));
    // Files 6, 7 and 9 have contents of their own and appear in no set. File 2, written in full,
    // must still match the files that are all hole.
    EXPECT_EQ(out, (Sets{{0, 1, 2, 5}, {3, 4, 8}}));
}

TEST(DuplicateHasher, RunDeliversGroupsInOrderAndStopsAtTheBudget) {
    TempTree t;
    std::vector<std::vector<HashCandidate>> groups;
    // Length and seed both change with the group, so no two groups share content.
    for (int g = 0; g < 30; ++g) {
        const auto content = bytes(70000 + static_cast<std::size_t>(g), static_cast<unsigned>(g));
        std::vector<std::string> paths;
        paths.reserve(3);
        for (int c = 0; c < 3; ++c)
            paths.push_back(t.file("g" + std::to_string(g) + "-" + std::to_string(c),
                                   c == 2 && g % 2 ? content + "" : content));
        groups.push_back(candidates(paths, static_cast<std::int64_t>(content.size())));
    }
    for (unsigned threads : {1u, 2u}) {
        // 3 files per group and a budget of 40 files: group 13 gets one file, then it stops.
        DuplicateHasher h(40, 1LL << 40, threads);
        // The callbacks change these without a lock: the source only asked, the sink only order.
        // The test thus relies on run making no two calls of the same callback at once.
        std::size_t asked = 0;
        std::vector<std::size_t> order;
        h.run(
            [&](std::size_t g) -> std::optional<std::vector<HashCandidate>> {
                EXPECT_EQ(g, asked);
                ++asked;
                // Ends the run when groups run out. Here the budget stops it first, at 14 of 30
                // groups.
                if (g >= groups.size()) return std::nullopt;
                return groups[g];
            },
            [&](std::size_t g, const std::vector<HashCandidate>& group, auto out) {
                order.push_back(g);
                EXPECT_EQ(group[0].path, groups[g][0].path);
                if (g < 13) {
                    EXPECT_EQ(out.attempted, 3u);
                    EXPECT_FALSE(out.budgetReached);
                    EXPECT_EQ(members(out), (Sets{{0, 1, 2}}));
                } else {
                    EXPECT_EQ(out.attempted, 1u);
                    EXPECT_TRUE(out.budgetReached);
                }
            });
        // Groups 0 to 13 are asked for and no more, even with two threads: nothing is fetched
        // ahead once the budget is used up.
        EXPECT_EQ(asked, 14u) << threads;
        EXPECT_EQ(order.size(), 14u) << threads;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        EXPECT_TRUE(h.truncated());
    }
}

TEST(DuplicateHasher, FailuresOfSourceOrSinkEndTheRun) {
    TempTree t;
    const auto content = bytes(70000, 9);
    const auto g = candidates({t.file("a", content), t.file("b", content)}, 70000);
    for (unsigned threads : {1u, 2u}) {
        // The same hasher goes through both failing runs, so a run that threw must leave it fit
        // for another.
        DuplicateHasher h(1000, 1LL << 40, threads);
        EXPECT_THROW(h.run(
                         [&](std::size_t i) -> std::optional<std::vector<HashCandidate>> {
                             // Groups 0 to 2 are handed over before the fourth request throws, and
                             // the exception must reach the caller of run.
                             if (i == 3) throw std::runtime_error("query failed");
                             return g;
                         },
                         [](std::size_t, const auto&, auto) {}),
                     std::runtime_error);
        std::size_t delivered = 0;
        // This source never ends by itself, so it is the exception from the sink that has to stop
        // the run.
        EXPECT_THROW(
            h.run([&](std::size_t) -> std::optional<std::vector<HashCandidate>> { return g; },
                  [&](std::size_t, const auto&, auto) {
                      if (++delivered == 2) throw std::runtime_error("emit failed");
                  }),
            std::runtime_error);
        // The throw comes during the second delivery, and no group may be delivered after it, even
        // if more were already hashed.
        EXPECT_EQ(delivered, 2u);
    }
}
