#include "services/scan/duplicate_hasher.h"

#include "util/posix_fs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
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
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&&) = default;
    Sha256& operator=(Sha256&&) = default;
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
    explicit Fd(const std::string& path)
        // Non-blocking so that a name replaced by a pipe since the scan cannot hang the worker.
        : _fd(posix_fs::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
        if (_fd.ok() && (::fstat(_fd.get(), &_st) != 0 || !S_ISREG(_st.st_mode))) _fd.close();
    }
    bool ok() const { return _fd.ok(); }
    int get() const { return _fd.get(); }
    const struct stat& st() const { return _st; }

private:
    posix_fs::Fd _fd;
    struct stat _st {};
};

using posix_fs::preadFull;

// Reads the next chunk of at most 64 KiB, short only at the end; -1 on error.
ssize_t readChunk(int fd, unsigned char* buf) {
    return posix_fs::readFull(fd, buf, DuplicateHasher::kReadChunk);
}

std::optional<Digest> hashWhole(const std::string& path) {
    Fd f(path);
    if (!f.ok()) return std::nullopt;
    ::posix_fadvise(f.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 sha;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[DuplicateHasher::kReadChunk]);
    for (;;) {
        const ssize_t r = readChunk(f.get(), buf.get());
        if (r < 0) return std::nullopt;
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
        const auto tailLen = std::min<std::int64_t>(p.size - head, DuplicateHasher::kProbeBytes);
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

using Set = GroupHashOutcome::Set;

// More files than this are hashed one by one instead of side by side (open files, buffers).
constexpr std::size_t kMaxSideBySide = 32;

// Files that may be identical, hashed whole one after the other and grouped by digest.
std::vector<Set> hashOneByOne(const std::vector<HashCandidate>& group,
                              const std::vector<std::size_t>& members) {
    std::vector<Set> lists;
    std::map<Digest, std::size_t> listOf;
    for (auto i : members) {
        const auto d = hashWhole(group[i].path);
        if (!d) continue;
        auto [it, fresh] = listOf.emplace(*d, lists.size());
        if (fresh) lists.emplace_back();
        lists[it->second].members.push_back(i);
    }
    std::erase_if(lists, [](const Set& s) { return s.members.size() < 2; });
    return lists;
}

// Where data lies again in the file at or after `pos`: `pos` itself when data is there, the
// file's end when only a hole follows. A file system that cannot tell holes answers "data".
off_t nextData(int fd, off_t pos, off_t size) {
    const off_t at = ::lseek(fd, pos, SEEK_DATA);
    if (at >= 0) return std::min(at, std::max(size, pos));
    return errno == ENXIO ? std::max(size, pos) : pos;
}

// Where the data run that holds `pos` ends (the next hole, or the file's end).
off_t dataEnd(int fd, off_t pos, off_t size) {
    const off_t at = ::lseek(fd, pos, SEEK_HOLE);
    return at > pos ? at : std::max(size, pos + 1);
}

// Files that may be identical, read side by side. A class holds the files whose bytes agreed so
// far; it splits where its files' chunks differ, and a file left alone in a class stops being
// read. Files that agree to the end are byte for byte the same, so they would give the same
// digest: none is computed. A stretch that is a hole in every file of a class reads as zeros in
// all of them, so it is passed over unread: sparse files cost no page-cache filling.
std::vector<Set> hashSideBySide(const std::vector<HashCandidate>& group,
                                const std::vector<std::size_t>& members) {
    struct Member {
        std::size_t index;
        std::unique_ptr<Fd> fd;
        std::unique_ptr<unsigned char[]> buf;
        ssize_t len = 0;
        off_t pos = 0;        // where the next read starts
        off_t dataUntil = 0;  // known to hold data before here
    };
    using Class = std::vector<Member*>;
    std::vector<Member> all;
    all.reserve(members.size());
    for (auto i : members) {
        auto fd = std::make_unique<Fd>(group[i].path);
        if (!fd->ok()) continue;
        ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        all.push_back(
            {i, std::move(fd),
             std::unique_ptr<unsigned char[]>(new unsigned char[DuplicateHasher::kReadChunk])});
    }
    // Moves a class whose files all sit in a hole to where the first of them has data again.
    auto skipHoles = [](const Class& cls) {
        if (std::any_of(cls.begin(), cls.end(),
                        [](const Member* m) { return m->pos < m->dataUntil; }))
            return;
        const off_t pos = cls.front()->pos;
        off_t to = std::numeric_limits<off_t>::max();
        for (Member* m : cls) {
            const off_t size = m->fd->st().st_size;
            const off_t next = nextData(m->fd->get(), pos, size);
            if (next == pos) m->dataUntil = dataEnd(m->fd->get(), pos, size);
            to = std::min(to, next);
        }
        for (Member* m : cls) m->pos = to;
    };
    std::vector<Set> found;
    std::vector<Class> classes;
    if (all.size() >= 2) {
        classes.emplace_back();
        for (auto& m : all) classes.back().push_back(&m);
    }
    while (!classes.empty()) {
        std::vector<Class> next;
        for (auto& cls : classes) {
            skipHoles(cls);
            std::vector<std::vector<Member*>> parts;
            for (auto* m : cls) {
                m->len = preadFull(m->fd->get(), m->buf.get(), DuplicateHasher::kReadChunk, m->pos);
                if (m->len < 0) continue;  // unreadable: joins no set
                m->pos += m->len;
                auto same = std::find_if(parts.begin(), parts.end(), [&](const auto& p) {
                    const Member* lead = p.front();
                    return lead->len == m->len &&
                           std::memcmp(lead->buf.get(), m->buf.get(),
                                       static_cast<std::size_t>(m->len)) == 0;
                });
                if (same == parts.end())
                    parts.push_back({m});
                else
                    same->push_back(m);
            }
            std::erase_if(parts, [](const auto& p) { return p.size() < 2; });
            for (auto& part : parts) {
                if (part.front()->len > 0) {
                    next.push_back(std::move(part));
                    continue;
                }
                Set s;
                for (auto* m : part) s.members.push_back(m->index);
                found.push_back(std::move(s));
            }
        }
        classes = std::move(next);
    }
    return found;
}

// Works out the identical sets among the first `attempted` files of a group.
GroupHashOutcome examine(const std::vector<HashCandidate>& group, std::size_t attempted) {
    GroupHashOutcome out;
    out.attempted = attempted;
    const std::size_t n = attempted;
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
    for (const auto& [key, members] : byEdges) {
        if (members.size() < 2) continue;
        auto sets = members.size() <= kMaxSideBySide ? hashSideBySide(group, members)
                                                     : hashOneByOne(group, members);
        for (auto& s : sets) {
            std::sort(s.members.begin(), s.members.end());
            out.sets.push_back(std::move(s));
        }
    }
    // Sets of different fingerprints hold different bytes: each stays a set of its own.
    std::sort(out.sets.begin(), out.sets.end(),
              [](const Set& a, const Set& b) { return a.members.front() < b.members.front(); });
    return out;
}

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
    GroupHashOutcome result;
    if (_truncated) {
        result.budgetReached = true;
        return result;
    }
    bool given = false;
    run(
        [&](std::size_t) -> std::optional<std::vector<HashCandidate>> {
            if (given) return std::nullopt;
            given = true;
            return group;
        },
        [&](std::size_t, const std::vector<HashCandidate>&, GroupHashOutcome out) {
            result = std::move(out);
        });
    return result;
}

void DuplicateHasher::run(const GroupSource& source, const GroupSink& sink) {
    struct Slot {
        std::vector<HashCandidate> group;
        std::size_t attempted = 0;
        bool reached = false;
        bool done = false;
        GroupHashOutcome outcome;
        std::exception_ptr error;
    };
    std::mutex mutex;
    std::condition_variable workReady, slotDone;
    std::deque<Slot*> pending;
    bool stopping = false;

    auto work = [&](Slot& slot) {
        try {
            slot.outcome = examine(slot.group, slot.attempted);
        } catch (...) {
            slot.error = std::current_exception();
        }
    };
    auto worker = [&] {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex);
                workReady.wait(lock, [&] { return stopping || !pending.empty(); });
                if (stopping) return;
                slot = pending.front();
                pending.pop_front();
            }
            work(*slot);
            {
                std::lock_guard lock(mutex);
                slot->done = true;
            }
            slotDone.notify_all();
        }
    };
    // Declared before the workers so that it outlives them on every way out.
    std::deque<std::unique_ptr<Slot>> inFlight;
    std::vector<std::thread> pool;
    // Stops and joins the workers on every way out; pending slots are simply dropped.
    struct Joiner {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        std::condition_variable& cv;
        bool& stopping;
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            cv.notify_all();
            for (auto& t : pool) t.join();
        }
    } joiner{pool, mutex, workReady, stopping};
    const bool parallel = _threads > 1;
    if (parallel)
        for (unsigned i = 0; i < _threads; ++i) pool.emplace_back(worker);

    // Groups are taken a little ahead of delivery so every thread has work.
    const std::size_t ahead = parallel ? 2 * _threads : 1;
    std::size_t fetched = 0, delivered = 0;
    bool more = !_truncated;
    for (;;) {
        while (more && inFlight.size() < ahead) {
            auto group = source(fetched);
            if (!group) {
                more = false;
                break;
            }
            auto slot = std::make_unique<Slot>();
            slot->group = std::move(*group);
            for (const auto& file : slot->group) {
                if (_truncated || _filesAttempted >= _maxFiles || _bytesAttempted >= _maxBytes) {
                    _truncated = true;
                    slot->reached = true;
                    break;
                }
                ++slot->attempted;
                ++_filesAttempted;
                _bytesAttempted += file.sizeBytes;
            }
            if (slot->reached) more = false;
            ++fetched;
            if (parallel && slot->attempted >= 2) {
                {
                    std::lock_guard lock(mutex);
                    pending.push_back(slot.get());
                }
                workReady.notify_one();
            } else {
                // Nothing to compare, or no threads: done right here.
                if (slot->attempted >= 2) work(*slot);
                slot->done = true;
            }
            inFlight.push_back(std::move(slot));
        }
        if (inFlight.empty()) break;
        Slot& head = *inFlight.front();
        {
            std::unique_lock lock(mutex);
            slotDone.wait(lock, [&] { return head.done; });
        }
        if (head.error) std::rethrow_exception(head.error);
        head.outcome.attempted = head.attempted;
        head.outcome.budgetReached = head.reached;
        sink(delivered, head.group, std::move(head.outcome));
        ++delivered;
        inFlight.pop_front();
    }
}

}  // namespace vantorra
