#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// Moving to the Trash the freedesktop.org way, so that any file manager can put the item back:
// the item goes to "files/", its origin and deletion time to "info/{name}.trashinfo".
namespace freedesktop_trash {

struct Trashed {
    std::string trashDir;   // the trash directory used
    std::string trashedAs;  // path of the item inside "files/"
    std::string infoFile;   // path of its ".trashinfo"
};

struct Outcome {
    std::optional<Trashed> trashed;  // set on success
    std::string error;               // user-facing text on failure
};

// The home trash: "$XDG_DATA_HOME/Trash", or "~/.local/share/Trash".
std::string homeTrash();

// When the ".trashinfo" reaches the disk: before the move (`now`), or with one sync of each
// trash's file system in `syncDeferred()` (`deferred`), for runs of many moves.
enum class InfoSync { now, deferred };

// Moves the entry at `path` (never following a link at its end) to the trash of its file system.
Outcome moveToTrash(const std::string& path, InfoSync sync = InfoSync::now);

// Makes the deferred moves this thread made durable: one sync per trash file system used.
void syncDeferred();
// Ends this thread's run of deferred moves without syncing: the trash folders whose info files
// still have to reach the disk, for `syncTrashes` to sync on any thread (while other work goes on).
std::vector<std::string> takeDeferred();
void syncTrashes(const std::vector<std::string>& trashes);

// Percent-encodes a byte path as the "Path" key wants it; "/" stays as it is.
std::string encodePath(const std::string& path);

}  // namespace freedesktop_trash
}  // namespace vantorra
