#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// Why a folder row holds nothing although the disk may: the scan did not enter it.
enum class Unscanned : std::uint8_t { no, otherFileSystem, excluded };

// How an unscanned folder is labelled on screen: "other file system — not scanned" or
// "excluded — not scanned"; "" for a scanned entry.
std::string unscannedLabel(Unscanned why);

// One indexed file, folder or link, or the synthetic rollup row that stands for the children a
// listing leaves out. A plain value copied out of the scan database.
struct FsNode {
    std::string path;  // bytes as on disk; "" for a rollup row
    std::string name;
    bool isDir = false;
    bool isSymlink = false;
    std::int64_t id = 0;  // 0: not from the database
    std::optional<std::int64_t> parentId;
    bool isRollup = false;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t dirCount = 0;
    // Allocated bytes (a folder's: each inode beneath it once); none when the scan kept none.
    std::optional<std::int64_t> diskBytes;
    std::optional<QDateTime> lastModified;  // local time
    // Loaded on demand (largest first, possibly ending with a rollup row), then kept.
    std::vector<FsNode> children;
    Unscanned unscanned = Unscanned::no;

    // What the Visualize screen sizes the entry by: its bytes on disk when asked and known.
    std::int64_t shownBytes(bool onDisk) const {
        return onDisk && diskBytes ? *diskBytes : sizeBytes;
    }
    // Lower-cased part after the last "."; "" for no dot, a leading dot only, or a trailing dot.
    std::string extension() const;
    // "FsNode({path}, {dir|file}, {sizeBytes} B)"
    std::string toString() const;

    // Milliseconds since the epoch -> local date-time, as stored in `last_modified`.
    static QDateTime timeFromMillis(std::int64_t ms);
};

}  // namespace vantorra
