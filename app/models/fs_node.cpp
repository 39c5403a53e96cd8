/*
 * Derives display and grouping values from a scanned entry without touching the disk: its
 * extension, a debug text, its local time and the label for folders left unscanned.
 */
#include "models/fs_node.h"

namespace vantorra {

std::string FsNode::extension() const {
    const auto dot = name.rfind('.');
    // "a.tar.GZ" gives "gz", while ".bashrc" (dot at 0) and "a." (nothing after the dot) give "".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot + 1);
    // ASCII lower-casing only: names are bytes and need not be UTF-8.
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string FsNode::toString() const {
    return "FsNode(" + path + ", " + (isDir ? "dir" : "file") + ", " + std::to_string(sizeBytes) +
           " B)";
}

QDateTime FsNode::timeFromMillis(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

std::string unscannedLabel(Unscanned why) {
    switch (why) {
        case Unscanned::otherFileSystem:
            return "other file system — not scanned";
        case Unscanned::excluded:
            return "excluded — not scanned";
        case Unscanned::no:
            break;
    }
    return {};
}

}  // namespace vantorra
