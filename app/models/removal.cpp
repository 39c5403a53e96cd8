/*
 * Holds the fixed table of removal kinds, wraps a quarantine batch as a removal target and words
 * the progress line. The table's last column is a RemovalProgress::Kind, the value from which
 * text() picks its verb, so erasing and emptying both read "Deleting".
 */
#include "models/removal.h"

#include "util/format.h"

namespace vantorra {

const RemovalKindInfo& removalKindInfo(RemovalKind kind) {
    constexpr int moving = static_cast<int>(RemovalProgress::Kind::moving);
    constexpr int restoring = static_cast<int>(RemovalProgress::Kind::restoring);
    constexpr int deleting = static_cast<int>(RemovalProgress::Kind::deleting);
    // kind, mode, undoable, asks first, typed word, on batches, drops from index, puts back,
    // changes History, progress
    static const RemovalKindInfo kinds[] = {
        {RemovalKind::quarantine, "quarantine", true, true, true, false, true, false, true, moving},
        {RemovalKind::bin, "bin", true, true, false, false, true, false, false, moving},
        {RemovalKind::erase, "delete", false, true, true, false, true, false, false, deleting},
        {RemovalKind::restore, "restore", false, false, false, true, false, true, true, restoring},
        {RemovalKind::empty, "empty", false, true, false, true, false, false, true, deleting},
    };
    // The enum value is the row index, so the rows must keep the order of RemovalKind.
    return kinds[static_cast<int>(kind)];
}

RemovalTarget RemovalTarget::of(QuarantineBatch batch) {
    // The id and total are read here, before the next line moves the batch away.
    RemovalTarget target{batch.id, batch.totalBytes(), std::nullopt};
    target.batch = std::make_shared<const QuarantineBatch>(std::move(batch));
    return target;
}

std::string RemovalProgress::text() const {
    const char* verb = kind == Kind::moving      ? "Moving"
                       : kind == Kind::restoring ? "Restoring"
                                                 : "Deleting";
    std::string out =
        std::string(verb) + " " + std::to_string(current) + " of " + std::to_string(total);
    // Done bytes are capped at the total, so 5 done of 4 shows as 4 of 4.
    if (bytesTotal > 0)
        out += " · " + Format::bytes(std::min(bytesDone, bytesTotal)) + " of " +
               Format::bytes(bytesTotal);
    return out;
}

}  // namespace vantorra
