// Writes a folder of mixed large files with known duplicate sets, for the duplicate benchmark.
//
//   dupes_gen DIR [--scale X] [--seed N]
//
// DIR must not exist. Beside it, DIR.sets lists the expected duplicate sets (files of at least
// 1 MiB only): one path per line, sets separated by an empty line. --scale multiplies every file
// size (default 1: about 3 GiB).

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

struct FileRecipe {
    std::uint64_t seed;  // content
    std::int64_t size;
    std::int64_t flipAt = -1;  // one byte changed here, to make a near copy
};

void writeFile(const std::string& path, const FileRecipe& s) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::vector<std::uint64_t> block(kMiB / 8);
    std::uint64_t x = s.seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t off = 0; off < s.size; off += kMiB) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const auto n = std::min<std::int64_t>(kMiB, s.size - off);
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        if (s.flipAt >= off && s.flipAt < off + n) bytes[s.flipAt - off] ^= 0xff;
        if (std::fwrite(bytes, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n))
            throw std::runtime_error("short write " + path);
    }
    std::fclose(f);
}

void setMtime(const std::string& path, std::int64_t secondsAgo) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    timeval tv[2] = {now, now};
    tv[1].tv_sec -= secondsAgo;
    ::utimes(path.c_str(), tv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dupes_gen DIR [--scale X] [--seed N]\n";
        return 2;
    }
    const std::string dir = argv[1];
    double scale = 1.0;
    unsigned seed = 42;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--scale"))
            scale = std::stod(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
    }
    if (fs::exists(dir)) {
        std::cerr << dir << " exists\n";
        return 1;
    }
    std::mt19937_64 rng(seed);
    std::uint64_t nextSeed = 1;
    std::int64_t nextOdd = 1;  // keeps every size distinct unless it is meant to be shared
    auto size = [&](std::int64_t lowMiB, std::int64_t highMiB) {
        const auto mib = lowMiB + static_cast<std::int64_t>(rng() % (highMiB - lowMiB + 1));
        return std::max<std::int64_t>(kMiB, static_cast<std::int64_t>(mib * kMiB * scale)) +
               4099 * nextOdd++;
    };
    const std::vector<std::string> folders = {
        "photos/2021",       "photos/2023/raw", "video",     "backup/old",     "backup/new/disk",
        "projects/a/assets", "projects/b",      "downloads", "music/albums/x", "misc"};
    int counter = 0;
    auto place = [&](const std::string& stem) {
        return dir + "/" + folders[rng() % folders.size()] + "/" + stem + "-" +
               std::to_string(counter++) + ".bin";
    };
    std::vector<std::vector<std::string>> sets;
    std::int64_t total = 0;
    auto write = [&](const std::string& path, const FileRecipe& s) {
        writeFile(path, s);
        setMtime(path, static_cast<std::int64_t>(rng() % (400 * 86400)));
        total += s.size;
    };
    auto dupSet = [&](int copies, std::int64_t sz) {
        const FileRecipe s{nextSeed++, sz};
        std::vector<std::string> set;
        for (int c = 0; c < copies; ++c) {
            set.push_back(place("dup"));
            write(set.back(), s);
        }
        std::sort(set.begin(), set.end());
        sets.push_back(set);
    };
    auto nearPair = [&](std::int64_t sz, std::int64_t flipAt) {
        const auto s = nextSeed++;
        write(place("near"), FileRecipe{s, sz});
        write(place("near"), FileRecipe{s, sz, flipAt});
    };

    for (int i = 0; i < 40; ++i) write(place("unique"), FileRecipe{nextSeed++, size(1, 40)});
    for (int i = 0; i < 12; ++i) dupSet(2, size(2, 64));
    for (int i = 0; i < 4; ++i) dupSet(3, size(8, 32));
    dupSet(6, size(16, 16));
    for (int i = 0; i < 2; ++i) dupSet(2, size(100, 150));
    for (int i = 0; i < 10; ++i) {  // same size, different from the first byte
        const auto sz = size(4, 48);
        write(place("samesize"), FileRecipe{nextSeed++, sz});
        write(place("samesize"), FileRecipe{nextSeed++, sz});
    }
    for (int i = 0; i < 6; ++i) {
        const auto sz = size(4, 48);
        nearPair(sz, sz - 1);  // differ only in the last byte
    }
    for (int i = 0; i < 4; ++i) {
        const auto sz = size(4, 48);
        nearPair(sz, sz / 2);  // same first and last 4 KiB, differ in the middle
    }
    // The 1 MiB boundary: a copy at exactly 1 MiB counts, one byte less does not.
    dupSet(2, kMiB);
    for (int c = 0; c < 2; ++c) write(place("below"), FileRecipe{999999, kMiB - 1});
    for (int i = 0; i < 300; ++i) {  // small files, some identical, all below the limit
        const auto s = static_cast<std::uint64_t>(500000 + i % 50);
        write(place("small"), FileRecipe{s, 1000 + static_cast<std::int64_t>(i % 50) * 9000});
    }

    std::ofstream out(dir + ".sets");
    std::sort(sets.begin(), sets.end());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i) out << "\n";
        for (const auto& p : sets[i]) out << fs::weakly_canonical(p).string() << "\n";
    }
    std::cout << "wrote " << counter << " files, " << total / kMiB << " MiB, " << sets.size()
              << " duplicate sets; expected sets in " << dir << ".sets\n";
    return 0;
}
