#pragma once

#include <cstdint>
#include <string>

namespace vantorra {

struct NcduExportResult {
    std::int64_t entries = 0;  // rows written, the root included
};

// Writes the scan database at `dbPath` as an ncdu JSON export, format 1.2, with "progname"
// "vantorra", to `outFile` ("-" or "" for standard output), one row at a time. The index keeps
// apparent sizes only, so "dsize" repeats "asize"; folders carry no size of their own, so the
// totals ncdu shows are the index's. Throws std::runtime_error; a file it began is removed.
NcduExportResult exportNcdu(const std::string& dbPath, const std::string& outFile);

}  // namespace vantorra
