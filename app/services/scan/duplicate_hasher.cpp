#include "services/scan/duplicate_hasher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vantorra {

namespace {

using Digest = std::array<unsigned char, 32>;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 fed piece by piece. OpenSSL failures are not file-system errors: they propagate.
class Sha256 {
public:
    Sha256() : _ctx(EVP_MD_CTX_new()) {
        if (!_ctx || EVP_DigestInit_ex(_ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void update(const unsigned char* data, std::size_t n) {
        if (n && EVP_DigestUpdate(_ctx.get(), data, n) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }
    Digest finish() {
        Digest d{};
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(_ctx.get(), d.data(), &len) != 1 || len != d.size())
            throw std::runtime_error("SHA-256 final failed");
        return d;
    }

private:
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> _ctx;
};

std::string toHex(const Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s(d.size() * 2, '0');
    for (std::size_t i = 0; i < d.size(); ++i) {
        s[2 * i] = kHex[d[i] >> 4];
        s[2 * i + 1] = kHex[d[i] & 0xf];
    }
    return s;
}

// An open regular file, closed on every way out.
class Fd {
public:
    explicit Fd(const std::string& path) {
        // Non-blocking so that a name replaced by a pipe since the scan cannot hang the worker.
        do {
            _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (_fd < 0 && errno == EINTR);
        if (_fd >= 0 && (::fstat(_fd, &_st) != 0 || !S_ISREG(_st.st_mode))) close();
    }
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool ok() const { return _fd >= 0; }
    int get() const { return _fd; }
    const struct stat& st() const { return _st; }

private:
    void close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int _fd = -1;
    struct stat _st {};
};

// Reads up to n bytes at offset; returns the count read or -1 on error.
ssize_t preadFull(int fd, unsigned char* buf, std::size_t n, off_t offset) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

std::optional<Digest> hashWhole(const std::string& path) {
    Fd f(path);
    if (!f.ok()) return std::nullopt;
    ::posix_fadvise(f.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 sha;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[DuplicateHasher::kReadChunk]);
    for (;;) {
        const ssize_t r = ::read(f.get(), buf.get(), DuplicateHasher::kReadChunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (r == 0) break;
        sha.update(buf.get(), static_cast<std::size_t>(r));
    }
    return sha.finish();
}

// What a cheap look at a file tells: which file it is and a fingerprint of its size, first and
// last 4 KiB. Files with different fingerprints cannot have the same content.
struct Probe {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t size = 0;
    Digest edges{};
};

Probe probe(const std::string& path) {
    Probe p;
    Fd f(path);
    if (!f.ok()) return p;
    p.dev = f.st().st_dev;
    p.ino = f.st().st_ino;
    p.size = f.st().st_size;
    std::array<unsigned char, 2 * DuplicateHasher::kProbeBytes> buf{};
    const auto head = std::min<std::int64_t>(p.size, DuplicateHasher::kProbeBytes);
    const ssize_t h = preadFull(f.get(), buf.data(), static_cast<std::size_t>(head), 0);
    if (h < 0) return p;
    ssize_t t = 0;
    if (p.size > static_cast<std::int64_t>(DuplicateHasher::kProbeBytes)) {
        const auto tailLen =
            std::min<std::int64_t>(p.size - head, DuplicateHasher::kProbeBytes);
        t = preadFull(f.get(), buf.data() + h, static_cast<std::size_t>(tailLen),
                      static_cast<off_t>(p.size - tailLen));
        if (t < 0) return p;
    }
    Sha256 sha;
    sha.update(buf.data(), static_cast<std::size_t>(h + t));
    p.edges = sha.finish();
    p.ok = true;
    return p;
}

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 1000003u ^
                                          static_cast<std::uint64_t>(k.dev));
    }
};

// Hashes the files on up to `threads` threads; the calling thread takes part.
std::vector<std::optional<Digest>> hashAll(const std::vector<const std::string*>& paths,
                                           unsigned threads) {
    std::vector<std::optional<Digest>> out(paths.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    auto work = [&] {
        for (;;) {
            if (failed.load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= paths.size()) return;
            try {
                out[i] = hashWhole(*paths[i]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    const auto extra = std::min<std::size_t>(threads, paths.size()) - 1;
    std::vector<std::thread> pool;
    pool.reserve(extra);
    for (std::size_t i = 0; i < extra; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

// Below this much work a second thread costs more than it saves.
constexpr std::int64_t kParallelMinBytes = 4 * 1024 * 1024;

}  // namespace

DuplicateHasher::DuplicateHasher(std::int64_t maxFiles, std::int64_t maxBytes, unsigned threads)
    : _maxFiles(maxFiles), _maxBytes(maxBytes), _threads(threads) {
    if (_threads == 0) _threads = std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::string> DuplicateHasher::hashFile(const std::string& path) {
    auto d = hashWhole(path);
    if (!d) return std::nullopt;
    return toHex(*d);
}

GroupHashOutcome DuplicateHasher::hashGroup(const std::vector<HashCandidate>& group) {
    GroupHashOutcome out;
    // The budget decides which files are attempted before anything is read, so reading less
    // below never changes what counts.
    for (const auto& file : group) {
        if (_truncated || _filesAttempted >= _maxFiles || _bytesAttempted >= _maxBytes) {
            _truncated = true;
            out.budgetReached = true;
            break;
        }
        ++out.attempted;
        ++_filesAttempted;
        _bytesAttempted += file.sizeBytes;
    }
    const std::size_t n = out.attempted;
    if (n < 2) return out;

    // One probe per distinct file; further names of a file are that file, not copies of it.
    std::vector<Probe> probes(n);
    std::vector<bool> alias(n, false);
    std::unordered_map<FileKey, std::size_t, FileKeyHash> seen;
    for (std::size_t i = 0; i < n; ++i) {
        probes[i] = probe(group[i].path);
        if (!probes[i].ok) continue;
        if (!seen.emplace(FileKey{probes[i].dev, probes[i].ino}, i).second) alias[i] = true;
    }

    // Only files that share a fingerprint with another file are read whole.
    std::map<std::pair<std::int64_t, Digest>, std::vector<std::size_t>> byEdges;
    for (std::size_t i = 0; i < n; ++i)
        if (probes[i].ok && !alias[i]) byEdges[{probes[i].size, probes[i].edges}].push_back(i);
    std::vector<std::size_t> toHash;
    std::int64_t work = 0;
    for (const auto& [key, members] : byEdges) {
        if (members.size() < 2) continue;
        toHash.insert(toHash.end(), members.begin(), members.end());
        work += key.first * static_cast<std::int64_t>(members.size());
    }
    if (toHash.empty()) return out;
    std::sort(toHash.begin(), toHash.end());
    std::vector<const std::string*> paths;
    paths.reserve(toHash.size());
    for (auto i : toHash) paths.push_back(&group[i].path);
    const unsigned threads = work >= kParallelMinBytes ? _threads : 1;
    const auto digests = hashAll(paths, threads);

    // Group by digest in file order, as a digest map filled while hashing in order would.
    std::vector<std::pair<Digest, std::vector<std::size_t>>> lists;
    std::map<Digest, std::size_t> listOf;
    for (std::size_t k = 0; k < toHash.size(); ++k) {
        if (!digests[k]) continue;
        auto [it, fresh] = listOf.emplace(*digests[k], lists.size());
        if (fresh) lists.push_back({*digests[k], {}});
        lists[it->second].second.push_back(toHash[k]);
    }
    for (auto& [digest, members] : lists)
        if (members.size() >= 2) out.sets.push_back(std::move(members));
    return out;
}

}  // namespace vantorra
