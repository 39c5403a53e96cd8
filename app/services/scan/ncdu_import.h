#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vantorra {

// An export that cannot be read: not this format, an unknown major version, truncated,
// malformed or nested too deep. `offset` is the byte of the (uncompressed) text where reading
// stopped.
class NcduFormatError : public std::runtime_error {
public:
    NcduFormatError(const std::string& what, std::uint64_t offset)
        : std::runtime_error(what + " at byte " + std::to_string(offset)), _offset(offset) {}
    std::uint64_t offset() const { return _offset; }

private:
    std::uint64_t _offset;
};

// The import was stopped by its watcher; nothing is left at the database path.
class NcduImportCancelled : public std::runtime_error {
public:
    NcduImportCancelled() : std::runtime_error("import cancelled") {}
};

// Follows an import from its own thread: called after each chunk read from the file with the
// bytes of the file read so far (compressed bytes for gzip); false stops the import.
using NcduImportWatch = std::function<bool(std::uint64_t fileBytesRead)>;

// Meta keys an imported scan carries besides those of a scan.
inline constexpr const char* kMetaImportedFrom = "importedFrom";
inline constexpr const char* kMetaImportProgname = "importProgname";
inline constexpr const char* kMetaImportProgver = "importProgver";
inline constexpr const char* kMetaImportTimestamp = "importTimestamp";

struct NcduImportResult {
    std::string root;  // the exported root path, as written in the file
    std::string progname;
    std::string progver;
    std::int64_t timestamp = 0;  // seconds since the Unix epoch; 0 when the file has none
    std::int64_t files = 0;
    std::int64_t dirs = 0;  // root not counted
    std::int64_t bytes = 0;
    std::int64_t diskBytes = 0;  // from "dsize", each inode once
    std::int64_t skipped = 0;    // entries the exporting tool could not read
};

// Folders deeper than this are refused: a path that long is not a real file system's.
inline constexpr int kNcduMaxDepth = 65536;

// Reads an ncdu/gdu JSON export (format 1.x; gzip-compressed or not, told by its first bytes)
// from `file` ("-" for standard input) into a new scan database at `dbPath`, in one pass with
// memory that does not grow with the file. `file` is recorded as "importedFrom".
// Throws NcduFormatError for a bad file, NcduImportCancelled when `watch` stopped it and
// std::runtime_error for I/O or database failures; either way no database is left at `dbPath`.
NcduImportResult importNcdu(const std::string& file, const std::string& dbPath,
                            const NcduImportWatch& watch = {});

}  // namespace vantorra
