#pragma once

#include "util/posix_fs.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

// The file layer under the quarantine: moves that never lose data, the journal and the
// timestamp forms of the manifest. Paths are bytes throughout.
namespace vantorra::quarantine_files {

// A file-system operation failed; what() is the text shown to the user.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const std::string& operation, const std::string& path, int error);
    // A failure that is not an errno value of its own: `text` is shown as it is.
    static FileSystemError withText(const std::string& text, const std::string& path, int error);
    int error() const { return _error; }
    const std::string& path() const { return _path; }

private:
    struct Text {};
    FileSystemError(Text, const std::string& text, const std::string& path, int error);

    int _error;
    std::string _path;
};

// A move whose copy is in place at its target, but part of whose source stayed: what could not
// be deleted, what changed or appeared while it was copied, and mount points inside it (never
// crossed). what() names the first entry left; `count` says how many were.
class SourceLeftError : public FileSystemError {
public:
    SourceLeftError(const FileSystemError& first, std::size_t count)
        : FileSystemError(first), _count(count) {}
    std::size_t count() const { return _count; }

private:
    std::size_t _count;
};

// The name prefix of a copy still being made; a leftover one belongs to a killed run.
inline constexpr const char* kPartialPrefix = ".vantorra-partial-";

// Moves the entry at `from` to `to` (both absolute), which must not exist. The two parent
// folders are opened once, without following a link anywhere on their paths, and everything
// after is done relative to them, so swapping a folder on the way for a link never redirects
// the move. A rename when possible (and when no mount point lies inside); otherwise the entry is
// copied under a temporary name beside `to`, put in place with a rename, and only then are the
// copied entries deleted at `from` (those still the same file, size and modification time as
// when copied), so an interruption at any point leaves a complete copy in one of the two
// places. Mount points inside are never crossed. Links are carried as links, hard links within
// the entry stay linked; permissions, owners, extended attributes, ACLs and modification times
// are kept. When the copy is in place but part of `from` stayed, throws SourceLeftError. While
// copying, `onCopied` hears of every chunk of bytes written.
void move(const std::string& from, const std::string& to,
          const std::function<void(std::int64_t bytes)>& onCopied = {});

// Copies the directory tree `from` to the new directory `to` without following any link.
void copyDir(const std::string& from, const std::string& to);

// Deletes the entry at `path` (absolute) and, for a directory, everything beneath it; never
// follows links, on the way to `path` included, and never crosses into another mount. Goes on
// past entries it cannot delete, then throws the first failure.
void removeTree(const std::string& path);

// Appends one compact JSON line (a new file is private: 0600) and flushes it; never throws.
void appendJournalLine(const std::string& journalPath, const nlohmann::ordered_json& line) noexcept;

// Test hooks: `onStep` runs before every step that changes the disk (so a test can stop the
// process at any of them); `failRename` makes every rename of `move` fail as across file systems.
struct Hooks {
    std::function<void(const char* step)> onStep;
    bool failRename = false;
};
Hooks& hooks();

}  // namespace vantorra::quarantine_files
