#include "util/freedesktop_trash.h"

#include "util/posix_fs.h"
#include "util/timestamps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace vantorra::freedesktop_trash {
namespace {

using posix_fs::join;
using posix_fs::parentOf;

std::string errnoText(int e) {
    return std::strerror(e);
}

// A trash directory must be a real directory (not a link) owned by us.
bool usableTrashDir(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The top directory of the mounted file system that holds `dir` (device `dev`).
std::string topDirOf(std::string dir, dev_t dev) {
    while (dir != "/") {
        const std::string up = parentOf(dir);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        dir = up;
    }
    return dir;
}

// "report.pdf" → "report.2.pdf"; ".profile" and "folder" → ".profile.2", "folder.2".
std::string variant(const std::string& name, int n) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool isInside(const std::string& path, const std::string& dir) {
    return path == dir || path.rfind(dir + "/", 0) == 0;
}

// Trash folders whose info files this thread wrote without syncing them.
thread_local std::vector<std::string> deferredTrashes;

// Within a run of deferred moves: the trash found for each file system, and the folder the
// last item came from, still open. Both go with `syncDeferred()`.
struct FoundTrash {
    std::string trash;
    std::string top;  // top-directory trashes record paths relative to it; empty for the home's
};
thread_local std::map<dev_t, FoundTrash> runTrashes;
struct OpenParent {
    std::string path;
    posix_fs::Fd fd;
    struct stat st {};
};
thread_local OpenParent runParent;

Outcome fail(const std::string& text) {
    return Outcome{std::nullopt, text};
}

}  // namespace

std::string homeTrash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return join(dataHome, "Trash");
    const char* home = std::getenv("HOME");
    const std::string h = home && *home ? home : "/";
    return join(join(join(h, ".local"), "share"), "Trash");
}

std::string encodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Outcome moveToTrash(const std::string& path, InfoSync sync) {
    if (path.empty() || path[0] != '/') return fail("Path is not absolute");
    if (path == "/") return fail("The root folder cannot be moved to the Trash");
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) return fail(errnoText(errno));
    const std::string parent = parentOf(path);
    const std::string name = posix_fs::baseName(path);
    const bool inRun = sync == InfoSync::deferred;
    // The parent is held from here on, opened without following a link on its path: a folder
    // swapped for a link later never redirects the move. In a run, the folder the last item
    // came from is still open; it serves while the path leads to that same folder.
    posix_fs::Fd ownParent;
    int parentDir = -1;
    struct stat parentSt {};
    if (inRun && runParent.fd.ok() && runParent.path == parent) {
        struct stat now {};
        if (::stat(parent.c_str(), &now) == 0 && now.st_dev == runParent.st.st_dev &&
            now.st_ino == runParent.st.st_ino) {
            parentDir = runParent.fd.get();
            parentSt = runParent.st;
        }
    }
    if (parentDir < 0) {
        ownParent = posix_fs::openDirNoFollow(parent);
        if (!ownParent.ok() || ::fstat(ownParent.get(), &parentSt) != 0)
            return fail(errnoText(errno));
        if (inRun) {
            runParent = OpenParent{parent, std::move(ownParent), parentSt};
            parentDir = runParent.fd.get();
        } else {
            parentDir = ownParent.get();
        }
    }

    // The home trash serves its own file system; any other file system gets a trash in its top
    // directory, so the move stays a rename and never copies.
    FoundTrash found;
    // A file system mounted twice (a bind mount) has one device and two tops: the path must
    // lie under the top that was found.
    const auto known = inRun ? runTrashes.find(parentSt.st_dev) : runTrashes.end();
    if (known != runTrashes.end() && (known->second.top.empty() || known->second.top == "/" ||
                                      path.rfind(known->second.top + "/", 0) == 0)) {
        found = known->second;
    } else {
        found.trash = homeTrash();
        const std::string dataHome = parentOf(found.trash);
        struct stat homeSt {};
        const bool homeOk =
            posix_fs::makeDirs(dataHome, 0700) == 0 && ::stat(dataHome.c_str(), &homeSt) == 0;
        if (!homeOk || homeSt.st_dev != parentSt.st_dev) {
            found.top = topDirOf(parent, parentSt.st_dev);
            const std::string uid = std::to_string(::getuid());
            found.trash.clear();
            const std::string shared = join(found.top, ".Trash");
            struct stat sh {};
            if (::lstat(shared.c_str(), &sh) == 0 && S_ISDIR(sh.st_mode) &&
                (sh.st_mode & S_ISVTX)) {
                const std::string mine = join(shared, uid);
                if ((::mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && usableTrashDir(mine))
                    found.trash = mine;
            }
            if (found.trash.empty()) {
                const std::string own = join(found.top, ".Trash-" + uid);
                if ((::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) || !usableTrashDir(own))
                    return fail("No usable Trash on the file system of " + found.top);
                found.trash = own;
            }
        } else if (const int e = posix_fs::makeDirs(found.trash, 0700)) {
            return fail("Could not create the Trash folder " + found.trash + ": " + errnoText(e));
        }
        for (const char* sub : {"files", "info"})
            if (::mkdir(join(found.trash, sub).c_str(), 0700) != 0 && errno != EEXIST)
                return fail(errnoText(errno));
        if (inRun) runTrashes[parentSt.st_dev] = found;
    }
    const std::string& trash = found.trash;
    // Top-directory trashes record the path relative to that top directory.
    const std::string recorded = found.top.empty()  ? path
                                 : found.top == "/" ? path.substr(1)
                                                    : path.substr(found.top.size() + 1);
    if (isInside(path, trash) || isInside(trash, path))
        return fail("The item is already in the Trash or holds it");

    const std::string files = join(trash, "files");
    const std::string info = join(trash, "info");

    const std::string body = "[Trash Info]\nPath=" + encodePath(recorded) +
                             "\nDeletionDate=" + timestamps::trashDeletionDate(std::time(nullptr)) +
                             "\n";
    for (int n = 1; n < 100000; ++n) {
        const std::string candidate = n == 1 ? name : variant(name, n);
        const std::string infoFile = join(info, candidate + ".trashinfo");
        // The info file is created exclusively first: it reserves the name among all programs
        // that share this trash.
        posix_fs::Fd fd = posix_fs::open(infoFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (!fd.ok()) {
            if (errno == EEXIST) continue;
            return fail(errnoText(errno));
        }
        const std::string target = join(files, candidate);
        struct stat taken {};
        if (::lstat(target.c_str(), &taken) == 0) {
            fd.close();
            ::unlink(infoFile.c_str());
            continue;
        }
        // Synced before the move, an item in "files/" always has its origin; a run of many
        // moves syncs once at its end instead (a crash within it may leave some info empty).
        const bool written = posix_fs::writeAll(fd.get(), body) &&
                             (sync == InfoSync::deferred || ::fsync(fd.get()) == 0);
        const int writeErr = errno;
        fd.close();
        if (!written) {
            ::unlink(infoFile.c_str());
            return fail(errnoText(writeErr));
        }
        if (posix_fs::renameAtNoReplace(parentDir, name, AT_FDCWD, target) != 0) {
            const int e = errno;
            ::unlink(infoFile.c_str());
            if (e == EEXIST) continue;
            return fail(errnoText(e));
        }
        if (sync == InfoSync::deferred && std::find(deferredTrashes.begin(), deferredTrashes.end(),
                                                    trash) == deferredTrashes.end())
            deferredTrashes.push_back(trash);
        return Outcome{Trashed{trash, target, infoFile}, {}};
    }
    return fail("No free name in the Trash");
}

void syncDeferred() {
    syncTrashes(takeDeferred());
}

std::vector<std::string> takeDeferred() {
    std::vector<std::string> out = std::move(deferredTrashes);
    deferredTrashes.clear();
    runTrashes.clear();
    runParent = OpenParent{};
    return out;
}

void syncTrashes(const std::vector<std::string>& trashes) {
    for (const auto& trash : trashes) {
        const posix_fs::Fd fd = posix_fs::open(trash, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd.ok()) (void)::syncfs(fd.get());
    }
}

}  // namespace vantorra::freedesktop_trash
