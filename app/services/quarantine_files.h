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
    int error() const { return _error; }
    const std::string& path() const { return _path; }

private:
    int _error;
    std::string _path;
};

// A move whose complete copy is in place at its target, but whose source could not be deleted
// entirely; what() names the first entry that stayed behind.
class SourceLeftError : public FileSystemError {
public:
    explicit SourceLeftError(const FileSystemError& cause) : FileSystemError(cause) {}
};

// Whether anything (a dangling link included) exists at `path`, without following a link.
bool existsNoFollow(const std::string& path);

// Creates `dir` with its missing parents; an existing directory is fine.
void makeDirs(const std::string& dir);

// Creates `dir` (its parent must exist); false when something already exists there.
bool makeDirExclusive(const std::string& dir);

// Moves the entry at `from` to `to`, which must not exist. A rename when possible; otherwise the
// entry is copied under a temporary name beside `to`, put in place with a rename, and only then
// is `from` deleted, so an interruption at any point leaves a complete copy in one of the two
// places. Links are carried as links; permissions and modification times are kept. When the
// copy is in place but part of `from` cannot be deleted, throws SourceLeftError. While copying,
// `onCopied` hears of every chunk of bytes written.
void move(const std::string& from, const std::string& to,
          const std::function<void(std::int64_t bytes)>& onCopied = {});

// Copies the directory tree `from` to the new directory `to` without following any link.
void copyDir(const std::string& from, const std::string& to);

// Deletes the entry at `path` and, for a directory, everything beneath it; never follows links.
// Goes on past entries it cannot delete, then throws the first failure.
void removeTree(const std::string& path);

using posix_fs::baseName;
using posix_fs::join;
using posix_fs::parentOf;

// Appends one compact JSON line and flushes it; never throws.
void appendJournalLine(const std::string& journalPath, const nlohmann::ordered_json& line) noexcept;

// Test hooks: `onStep` runs before every step that changes the disk (so a test can stop the
// process at any of them); `failRename` makes every rename of `move` fail as across file systems.
struct Hooks {
    std::function<void(const char* step)> onStep;
    bool failRename = false;
};
Hooks& hooks();

}  // namespace vantorra::quarantine_files
