#include "services/quarantine_service.h"

#include "services/logging.h"
#include "services/quarantine_files.h"
#include "util/posix_fs.h"
#include "util/text_util.h"
#include "util/timestamps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace vantorra {
namespace {

namespace qf = quarantine_files;
using posix_fs::baseName;
using posix_fs::existsNoFollow;
using posix_fs::join;
using posix_fs::parentOf;
using Json = nlohmann::ordered_json;

// Creates `dir` and its missing parents, private to the user.
void makeDirsOrThrow(const std::string& dir) {
    if (const int e = posix_fs::makeDirs(dir, 0700))
        throw qf::FileSystemError("create folder", dir, e);
}

const char* const kNotUtf8 =
    "Path is not valid UTF-8, so the quarantine manifest cannot record it; it was left in place";

// Writes the whole file under a temporary name and renames it over the target, so a reader
// never sees half a manifest.
void writeFileAtomically(const std::string& path, const std::string& content) {
    if (const auto failed = posix_fs::writeFileAtomically(path, content, 0600, true))
        throw qf::FileSystemError("write", path, failed->error);
}

// The name an item gets inside its batch: "{i}_{name}", cut to what the batch's file system
// takes (at a character boundary, so it stays UTF-8). The position keeps it unique; the
// manifest keeps the original path, which is what a restore uses.
std::string storedName(std::size_t i, const std::string& name, const std::string& directory) {
    long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (longest <= 0 || longest > 255) longest = 255;
    std::string stored = std::to_string(i) + "_" + name;
    if (stored.size() <= std::size_t(longest)) return stored;
    std::size_t cut = std::size_t(longest);
    while (cut > 0 && (static_cast<unsigned char>(stored[cut]) & 0xC0) == 0x80) --cut;
    stored.resize(cut);
    return stored;
}

// Holds an exclusive lock on a batch directory while its quarantine runs, so a reconcile in
// another process leaves the batch alone until its own manifest is written.
class BatchLock {
public:
    BatchLock(const std::string& directory, bool wait)
        : _fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (_fd >= 0 && ::flock(_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) _held = true;
    }
    ~BatchLock() {
        if (_fd >= 0) ::close(_fd);
    }
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;
    bool held() const { return _held; }

private:
    int _fd;
    bool _held = false;
};

// Apparent bytes and regular files beneath `path` (the entry itself when it is a file).
void measure(const std::string& path, std::int64_t& bytes, std::int64_t& files) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        bytes += st.st_size;
        files += 1;
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    for (const auto& n : names) measure(join(path, n), bytes, files);
}

// Takes group and other access away from an entry of ours that still has it; the quarantine
// holds what private folders held, and the journal lists every path.
void makePrivate(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & 077) != 0) (void)::chmod(path.c_str(), mode);
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = ss.str();
    return true;
}

// Beside the manifest, whose keys stay as they are: the modes of the folders above each
// original, nearest first, so a restore that has to make them again makes them as they were.
constexpr const char* kParentModesFile = ".parent-modes.json";
// A sorted object, not the ordered kind, which looks its keys up one by one: a batch can hold
// a hundred thousand items.
using ModesJson = nlohmann::json;

ModesJson folderModesAbove(const std::string& path) {
    ModesJson modes = ModesJson::array();
    for (std::string p = parentOf(path); !p.empty(); p = parentOf(p)) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
        modes.push_back(st.st_mode & 07777);
        if (p == "/") break;
    }
    return modes;
}

// The folders `restore` made, with the modes they had; a link swapped in meanwhile is left.
void giveBackModes(const std::map<std::string, mode_t>& made) {
    // Deepest first: a parent's mode may shut out the way to its children.
    std::vector<std::pair<std::string, mode_t>> order(made.begin(), made.end());
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [path, mode] : order) {
        const posix_fs::Fd dir = posix_fs::openDirNoFollow(path);
        if (!dir.ok()) continue;
        const std::string self = "/proc/self/fd/" + std::to_string(dir.get());
        (void)::chmod(self.c_str(), mode);
    }
}

}  // namespace

QuarantineService::QuarantineService(std::string home, SafetyEngine engine)
    : _home(std::move(home)), _engine(std::move(engine)) {
    // Moves open their folders without following links: a home reached through a link is
    // taken at its real place.
    if (char* real = ::realpath(_home.c_str(), nullptr)) {
        _home = real;
        ::free(real);
    }
}

std::string QuarantineService::_rootDir() const {
    return join(_home, ".vantorra");
}
std::string QuarantineService::quarantineDir() const {
    return join(_rootDir(), "quarantine");
}
std::string QuarantineService::journalPath() const {
    return join(_rootDir(), "journal.log");
}

void QuarantineService::_ensureDirs() const {
    makeDirsOrThrow(quarantineDir());
    _makePrivate();
}

void QuarantineService::_makePrivate() const {
    makePrivate(_rootDir(), 0700);
    makePrivate(quarantineDir(), 0700);
    makePrivate(journalPath(), 0600);
}

std::string QuarantineService::_timestampId(const QDateTime& time) const {
    return timestamps::compact(time);
}

void QuarantineService::_journal(const std::string& event, Json fields) const {
    try {
        makeDirsOrThrow(_rootDir());
        Json line;
        line["ts"] = timestamps::isoNow();
        line["event"] = event;
        for (auto& [key, value] : fields.items()) line[key] = std::move(value);
        qf::appendJournalLine(journalPath(), line);
    } catch (...) {
        // The journal is an audit trail; it never makes an operation fail.
    }
}

void QuarantineService::_move(const std::string& from, const std::string& to,
                              const std::function<void(std::int64_t)>& onCopied) const {
    qf::move(from, to, onCopied);
}

void QuarantineService::_copyDir(const std::string& from, const std::string& to) const {
    qf::copyDir(from, to);
}

bool QuarantineService::_isBatchDir(const std::string& directory) const {
    const std::string dir = _engine.profile().normalize(directory);
    return !dir.empty() && parentOf(dir) == _engine.profile().normalize(quarantineDir()) &&
           baseName(dir) != "." && baseName(dir) != "..";
}

QuarantineOutcome QuarantineService::quarantine(const std::vector<Finding>& findings,
                                                const std::string& scope,
                                                const ProgressFn& onProgress) {
    _ensureDirs();
    const QDateTime now = QDateTime::currentDateTime();
    const std::string baseId = _timestampId(now);
    // Ids have one-second resolution; a second batch within the same second (or a leftover
    // directory of an interrupted one) gets a suffix, so batches never share a directory.
    std::string id = baseId;
    std::string directory = join(quarantineDir(), id);
    for (int n = 2; !posix_fs::makeDirExclusive(directory, 0700); ++n) {
        if (errno != EEXIST) throw qf::FileSystemError("create folder", directory, errno);
        id = baseId + "-" + std::to_string(n);
        directory = join(quarantineDir(), id);
    }
    const BatchLock lock(directory, true);
    // Room for the manifest is taken before anything moves and given back just before it is
    // written, so a disk the items filled still takes the list of what was moved.
    const std::string reserve = join(directory, ".manifest-reserve");
    {
        std::size_t room = 4096;
        for (const Finding& f : findings) room += 2 * f.path.size() + 512;
        posix_fs::Fd fd = posix_fs::open(reserve, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd.ok() && ::posix_fallocate(fd.get(), 0, off_t(room)) != 0) ::unlink(reserve.c_str());
    }
    _journal("batch_begin", {{"id", id}, {"scopeRoot", scope}, {"count", findings.size()}});

    // The manifest is JSON: it can only hold paths that are valid UTF-8.
    const bool containerOk = isValidUtf8(scope) && isValidUtf8(directory);
    QuarantineOutcome outcome;
    auto& items = outcome.batch.items;
    RemovalProgress progress{RemovalProgress::Kind::moving, 0, static_cast<int>(findings.size()), 0,
                             0};
    for (const Finding& f : findings) progress.bytesTotal += std::max<std::int64_t>(f.sizeBytes, 0);
    std::int64_t bytesBefore = 0;  // of the items already dealt with
    ModesJson parentModes = ModesJson::object();
    for (size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        const std::int64_t itemBytes = std::max<std::int64_t>(f.sizeBytes, 0);
        progress.current = static_cast<int>(i) + 1;
        progress.bytesDone = bytesBefore;
        bytesBefore += itemBytes;
        if (onProgress) onProgress(progress);
        const SafetyVerdict verdict = _engine.evaluate(f.path, scope);
        if (!verdict.allowed) {
            _journal("skip_blocked", {{"path", f.path}, {"reason", verdict.reason()}});
            outcome.errors.set(f.path, "Blocked by safety engine: " + verdict.reason());
            continue;
        }
        const std::string& from = verdict.path;
        if (!existsNoFollow(from)) {
            _journal("skip_missing", {{"path", from}});
            outcome.errors.set(from, "No longer exists");
            continue;
        }
        const std::string target = join(directory, storedName(i, baseName(from), directory));
        if (!containerOk || !isValidUtf8(from) || !isValidUtf8(target)) {
            _journal("error", {{"path", from}, {"message", kNotUtf8}});
            outcome.errors.set(from, kNotUtf8);
            continue;
        }
        _journal("intent", {{"from", from}, {"to", target}});
        ModesJson modesAbove = folderModesAbove(from);
        std::optional<std::string> leftAtSource;
        try {
            try {
                std::int64_t copied = 0;
                _move(from, target, [&](std::int64_t n) {
                    if (!onProgress) return;
                    copied += n;
                    progress.bytesDone = bytesBefore - itemBytes + std::min(copied, itemBytes);
                    onProgress(progress);
                });
            } catch (const qf::SourceLeftError& e) {
                // The copy is in the batch: the item is quarantined all the same.
                leftAtSource = e.what();
                if (e.count() > 1)
                    *leftAtSource += " (and " + std::to_string(e.count() - 1) + " more)";
            }
            if (!existsNoFollow(target)) throw qf::FileSystemError("verify", target, ENOENT);
        } catch (const qf::FileSystemError& e) {
            const std::string message =
                e.error() == ENOENT && e.path() == target ? "Move verification failed" : e.what();
            _journal("error", {{"path", from}, {"message", message}});
            outcome.errors.set(from, message);
            continue;
        }
        _journal("moved", {{"from", from}, {"to", target}});
        items.push_back(QuarantineItem{from, target, f.sizeBytes, f.fileCount, f.category, f.tier});
        parentModes[from] = std::move(modesAbove);
        if (leftAtSource) {
            const std::string message =
                "Moved into quarantine, but part of the original was left in place: " +
                *leftAtSource;
            _journal("source_left", {{"path", from}, {"message", message}});
            Log::warn("Quarantine left part of an original in place: " + *leftAtSource);
            outcome.warnings.set(from, message);
        }
    }

    outcome.batch.id = id;
    outcome.batch.timestamp = now;
    outcome.batch.scopeRoot = scope;
    outcome.batch.directory = directory;
    outcome.batch.restored = false;
    ::unlink(reserve.c_str());
    // Best effort: without it, folders a restore has to make again come back private.
    (void)posix_fs::writeFileAtomically(
        join(directory, kParentModesFile),
        parentModes.dump(-1, ' ', false, ModesJson::error_handler_t::replace), 0600, true);
    writeFileAtomically(join(directory, "manifest.json"),
                        outcome.batch.toJson().dump(2, ' ', false, Json::error_handler_t::replace));
    _journal("batch_done",
             {{"id", id}, {"moved", items.size()}, {"errors", outcome.errors.size()}});
    return outcome;
}

PathMessages QuarantineService::restore(const QuarantineBatch& batch,
                                        const ProgressFn& onProgress) {
    _journal("restore_begin", {{"id", batch.id}});
    PathMessages problems;
    const bool ownBatch = _isBatchDir(batch.directory);
    RemovalProgress progress{RemovalProgress::Kind::restoring, 0,
                             static_cast<int>(batch.items.size()), 0, batch.totalBytes()};
    std::int64_t bytesBefore = 0;
    ModesJson parentModes;
    if (std::string text; ownBatch && readFile(join(batch.directory, kParentModesFile), text))
        parentModes = ModesJson::parse(text, nullptr, false);
    std::map<std::string, mode_t> made;  // folders made again, with the modes they had
    for (const auto& item : batch.items) {
        const std::int64_t itemBytes = std::max<std::int64_t>(item.sizeBytes, 0);
        ++progress.current;
        progress.bytesDone = bytesBefore;
        bytesBefore += itemBytes;
        if (onProgress) onProgress(progress);
        const std::string& original = item.originalPath;
        // A manifest only ever moves things out of its own batch directory.
        if (!ownBatch || parentOf(_engine.profile().normalize(item.quarantinePath)) !=
                             _engine.profile().normalize(batch.directory)) {
            problems.set(original, "Quarantined copy is not inside its batch");
            continue;
        }
        // The manifest may have been edited: the way back is judged afresh for the batch's
        // scope (a path that is not absolute included).
        const SafetyVerdict verdict = _engine.evaluate(original, batch.scopeRoot);
        if (!verdict.allowed) {
            problems.set(original, "Blocked by safety engine: " + verdict.reason());
            continue;
        }
        if (!existsNoFollow(item.quarantinePath)) {
            problems.set(original, "Quarantined copy missing");
            continue;
        }
        if (existsNoFollow(original)) {
            problems.set(original, "Original location is occupied");
            continue;
        }
        try {
            // Missing parents are made private, and get their old modes once everything is
            // back; a link on the way is never followed.
            const std::string parent = parentOf(original);
            std::vector<std::string> missing;  // nearest first
            for (std::string p = parent; p.size() > 1 && !existsNoFollow(p); p = parentOf(p))
                missing.push_back(p);
            if (!posix_fs::openDirNoFollow(parent, mode_t(0700)).ok())
                throw qf::FileSystemError("create folder", parent, errno);
            const ModesJson* modes = parentModes.is_object() && parentModes.contains(original)
                                         ? &parentModes[original]
                                         : nullptr;
            for (std::size_t k = 0;
                 modes && modes->is_array() && k < missing.size() && k < modes->size(); ++k)
                if ((*modes)[k].is_number_unsigned())
                    made.emplace(missing[k], mode_t((*modes)[k].get<unsigned>() & 07777));
            std::int64_t copied = 0;
            _move(item.quarantinePath, original, [&](std::int64_t n) {
                if (!onProgress) return;
                copied += n;
                progress.bytesDone = bytesBefore - itemBytes + std::min(copied, itemBytes);
                onProgress(progress);
            });
            _journal("restored", {{"to", original}});
        } catch (const qf::FileSystemError& e) {
            problems.set(original, e.what());
            _journal("restore_error", {{"path", original}, {"message", e.what()}});
        }
    }
    giveBackModes(made);
    if (problems.empty() && ownBatch) {
        try {
            qf::removeTree(batch.directory);
        } catch (...) {
        }
    }
    _journal("restore_done", {{"id", batch.id}, {"errors", problems.size()}});
    return problems;
}

void QuarantineService::empty(const QuarantineBatch& batch) {
    _journal("empty_begin", {{"id", batch.id}, {"bytes", batch.totalBytes()}});
    try {
        // Only a directory inside the quarantine is ever deleted, whatever a manifest says.
        if (!_isBatchDir(batch.directory))
            throw qf::FileSystemError("empty a batch outside the quarantine:", batch.directory,
                                      EPERM);
        // A manifest naming another folder than the one it lies in was edited: that batch is
        // left for the user to look at.
        std::string content;
        struct stat own {
        }, named{};
        try {
            if (readFile(join(batch.directory, "manifest.json"), content)) {
                const Json j = Json::parse(content);
                const std::string claimed =
                    j.contains("directory") && j["directory"].is_string() ? j["directory"] : "";
                if (::stat(batch.directory.c_str(), &own) != 0 ||
                    ::stat(claimed.c_str(), &named) != 0 || own.st_dev != named.st_dev ||
                    own.st_ino != named.st_ino)
                    throw qf::FileSystemError("empty a batch whose manifest names another folder:",
                                              batch.directory, EPERM);
            }
        } catch (const Json::exception&) {
        }
        qf::removeTree(batch.directory);
    } catch (const qf::FileSystemError& e) {
        _journal("empty_error", {{"id", batch.id}, {"message", e.what()}});
        throw;
    }
    _journal("emptied", {{"id", batch.id}});
}

std::vector<std::string> QuarantineService::reconcile() {
    std::vector<std::string> rebuilt;
    try {
        _makePrivate();
        const std::string dir = quarantineDir();
        std::vector<std::string> orphans;   // batch directories without a manifest
        std::vector<std::string> partials;  // batch directories holding a copy never finished
        if (DIR* d = ::opendir(dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                struct stat st {};
                const std::string batchDir = join(dir, n);
                if (::lstat(batchDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
                makePrivate(batchDir, 0700);
                if (!existsNoFollow(join(batchDir, "manifest.json"))) orphans.push_back(n);
                if (DIR* b = ::opendir(batchDir.c_str())) {
                    bool partial = false;
                    while (const dirent* c = ::readdir(b))
                        partial =
                            partial || std::string(c->d_name).rfind(qf::kPartialPrefix, 0) == 0;
                    ::closedir(b);
                    if (partial) partials.push_back(n);
                }
            }
            ::closedir(d);
        }
        if (orphans.empty() && partials.empty()) return rebuilt;

        // What the journal says about each batch: its start, and every item announced into it
        // (in call order), whether or not the run lived to record the move.
        struct Begin {
            std::string ts, scopeRoot;
        };
        struct Announced {
            std::string from, to;
        };
        std::map<std::string, Begin> begins;
        std::map<std::string, std::vector<Announced>> announced;  // by batch directory
        std::string text;
        if (!readFile(journalPath(), text)) return rebuilt;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            Json j = Json::parse(line, nullptr, false);
            if (!j.is_object() || !j.contains("event") || !j["event"].is_string()) continue;
            const std::string event = j["event"];
            auto field = [&j](const char* key) {
                return j.contains(key) && j[key].is_string() ? j[key].get<std::string>()
                                                             : std::string();
            };
            if (event == "batch_begin" && !field("id").empty()) {
                // An id can come back once its batch is gone: only the latest run counts.
                begins[field("id")] = Begin{field("ts"), field("scopeRoot")};
                announced.erase(join(dir, field("id")));
            } else if (event == "intent" || event == "moved") {
                const std::string to = field("to");
                const std::string from = field("from");
                if (to.empty() || from.empty() || from[0] != '/') continue;
                auto& list = announced[parentOf(to)];
                const bool known = std::any_of(list.begin(), list.end(),
                                               [&to](const Announced& a) { return a.to == to; });
                if (!known) list.push_back({from, to});
            }
        }

        // A copy that never got its name: its run was stopped before the original was touched
        // (an item announced, not in place), so the copy is only taking space.
        for (const auto& id : partials) {
            const std::string directory = join(dir, id);
            const auto items = announced.find(directory);
            if (items == announced.end()) continue;
            const bool unfinished =
                std::any_of(items->second.begin(), items->second.end(),
                            [](const Announced& a) { return !existsNoFollow(a.to); });
            if (!unfinished) continue;
            const BatchLock lock(directory, false);
            if (!lock.held()) continue;  // a quarantine is still filling it
            std::vector<std::string> names;
            if (DIR* b = ::opendir(directory.c_str())) {
                while (const dirent* c = ::readdir(b))
                    if (std::string(c->d_name).rfind(qf::kPartialPrefix, 0) == 0)
                        names.emplace_back(c->d_name);
                ::closedir(b);
            }
            for (const auto& name : names) {
                const std::string path = join(directory, name);
                try {
                    qf::removeTree(path);
                    Log::event("Removed the unfinished copy " + path +
                               " left by a stopped quarantine");
                    _journal("partial_removed", {{"path", path}});
                } catch (const qf::FileSystemError& e) {
                    Log::warn(std::string("Could not remove an unfinished copy: ") + e.what());
                }
            }
        }

        for (const auto& id : orphans) {
            const std::string directory = join(dir, id);
            const auto begin = begins.find(id);
            const auto items = announced.find(directory);
            if (begin == begins.end() && items == announced.end()) continue;  // not one of ours
            const BatchLock lock(directory, false);
            if (!lock.held()) continue;  // a quarantine is still filling it
            if (existsNoFollow(join(directory, "manifest.json"))) continue;
            ::unlink(join(directory, ".manifest-reserve").c_str());

            QuarantineBatch batch;
            batch.id = id;
            batch.directory = directory;
            batch.restored = false;
            if (begin != begins.end()) {
                batch.scopeRoot = begin->second.scopeRoot;
                batch.timestamp = timestamps::parseIso(begin->second.ts);
            }
            if (!batch.timestamp.isValid()) {
                struct stat st {};
                batch.timestamp = ::lstat(directory.c_str(), &st) == 0
                                      ? QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)
                                      : QDateTime::currentDateTime();
            }
            if (items != announced.end()) {
                for (const auto& a : items->second) {
                    // Moved in, or at least put in place before the run was stopped: the copy
                    // in the batch is whole (a copy only takes its name once complete).
                    if (!existsNoFollow(a.to) || !isValidUtf8(a.from) || !isValidUtf8(a.to))
                        continue;
                    QuarantineItem item;
                    item.originalPath = a.from;
                    item.quarantinePath = a.to;
                    measure(a.to, item.sizeBytes, item.fileCount);
                    // What kind of finding it was is not journaled.
                    item.category = ClutterCategory::temp;
                    item.tier = RiskTier::review;
                    batch.items.push_back(std::move(item));
                }
            }
            // Nothing made it in: the folder itself goes, rather than an empty entry in History.
            if (batch.items.empty() && ::rmdir(directory.c_str()) == 0) {
                Log::event("Removed the empty batch folder " + directory +
                           " left by a stopped quarantine");
                _journal("batch_removed", {{"id", id}});
                continue;
            }
            writeFileAtomically(join(directory, "manifest.json"),
                                batch.toJson().dump(2, ' ', false, Json::error_handler_t::replace));
            _journal("batch_recovered", {{"id", id}, {"moved", batch.items.size()}});
            rebuilt.push_back(id);
        }
    } catch (...) {
        // Best effort: a batch that cannot be rebuilt stays as it is, unlisted.
    }
    return rebuilt;
}

std::vector<QuarantineBatch> QuarantineService::listBatches() const {
    std::vector<QuarantineBatch> out;
    const std::string dir = quarantineDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;  // missing or unlistable: nothing to show, and start-up goes on
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& name : names) {
        const std::string batchDir = join(dir, name);
        struct stat st {};
        if (::lstat(batchDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const std::string manifest = join(batchDir, "manifest.json");
        if (::lstat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        try {
            std::string content;
            if (!readFile(manifest, content) || !isValidUtf8(content)) continue;
            QuarantineBatch batch = QuarantineBatch::fromJson(Json::parse(content));
            // The batch is where its manifest lies, whatever the manifest says.
            batch.directory = batchDir;
            out.push_back(std::move(batch));
        } catch (...) {
            // An unreadable manifest hides its batch; it never breaks the list.
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QuarantineBatch& a, const QuarantineBatch& b) {
                         if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
                         if (a.id.size() != b.id.size()) return a.id.size() > b.id.size();
                         return a.id > b.id;
                     });
    return out;
}

}  // namespace vantorra
