#pragma once

#include "models/finding.h"
#include "models/quarantine.h"

#include <QDateTime>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorra {

// A path a screen offers for removal, or a quarantine batch History acts on.
struct RemovalTarget {
    std::string path;  // as the screen knows it (index path or finding path); a batch's id
    std::int64_t sizeBytes = 0;
    std::optional<QDateTime> lastModified;  // newest modification known; drives the warnings
    // The finding it came from, when it came from the plan (the quarantine records its kind).
    std::shared_ptr<const Finding> finding = nullptr;
    std::optional<std::int64_t> diskBytes = std::nullopt;  // allocated, when the index knows
    // The batch to restore or empty.
    std::shared_ptr<const QuarantineBatch> batch = nullptr;

    static RemovalTarget of(QuarantineBatch batch);
    // What the disk gets back when it goes: the finding's own figure, else the index's.
    std::optional<std::int64_t> onDisk() const { return finding ? finding->diskBytes : diskBytes; }
};

// Outcome of one Trash or permanent-delete run.
struct RemovalResult {
    std::vector<std::string> done;  // canonical paths removed, in processing order
    PathMessages blocked;           // path as passed in → refusal reason
    PathMessages failed;            // canonical path → error text
};

// The ways a removal can go: three from the scan's paths, and History's restore and emptying
// of quarantine batches. Everything that differs between them is described by
// `removalKindInfo`; the one pipeline in the state does the rest the same way for each.
enum class RemovalKind { quarantine, bin, erase, restore, empty };

struct RemovalProgress;

struct RemovalKindInfo {
    RemovalKind kind;
    std::string_view mode;  // "quarantine", "bin", "delete", "restore", "empty": the log's words
    bool undoable;          // from History, or from the system Trash
    bool asksFirst;         // the screens confirm it before it starts
    bool typedWordWhenLarge;
    bool onBatches;        // its targets are quarantine batches, not the scan's paths
    bool dropsFromIndex;   // what it did leaves the index and the findings
    bool putsBackInIndex;  // what it did comes back into the index
    bool changesHistory;   // History is read again after it
    int progressKind;      // a `RemovalProgress::Kind`
};
const RemovalKindInfo& removalKindInfo(RemovalKind kind);

// What one removal did, as the screens report it.
struct RemovalReport {
    RemovalKind kind = RemovalKind::quarantine;
    // Refused as a whole: another removal, a scan or a detection was running.
    bool busy = false;
    std::vector<std::string> done;         // canonical paths removed or moved, in processing order
    PathMessages blocked;                  // path as passed in → refusal reason
    PathMessages failed;                   // path → error text
    PathMessages warnings;                 // moved, but something had to stay behind
    std::optional<QuarantineBatch> batch;  // the quarantine's new batch, when one was made
    // What stopped the emptying of a batch, for a caller that passes it on.
    std::exception_ptr error;
};

// How far a running removal, restore or emptying has come, for the screens to show.
struct RemovalProgress {
    enum class Kind { moving, restoring, deleting };
    Kind kind = Kind::moving;
    int current = 0;  // the item being worked on, from 1
    int total = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;

    // "Moving 3 of 12 · 1.2 GB of 4.0 GB"; without known sizes the byte part is left out.
    std::string text() const;
    bool operator==(const RemovalProgress&) const = default;
};

}  // namespace vantorra
