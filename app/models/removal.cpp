#include "models/removal.h"

#include "util/format.h"

namespace vantorra {

const RemovalKindInfo& removalKindInfo(RemovalKind kind) {
    static const RemovalKindInfo kinds[] = {
        {RemovalKind::quarantine, "quarantine", true, true, true},
        {RemovalKind::bin, "bin", true, false, false},
        {RemovalKind::erase, "delete", false, false, true},
    };
    return kinds[static_cast<int>(kind)];
}

std::string RemovalProgress::text() const {
    const char* verb = kind == Kind::moving      ? "Moving"
                       : kind == Kind::restoring ? "Restoring"
                                                 : "Deleting";
    std::string out =
        std::string(verb) + " " + std::to_string(current) + " of " + std::to_string(total);
    if (bytesTotal > 0)
        out += " · " + Format::bytes(std::min(bytesDone, bytesTotal)) + " of " +
               Format::bytes(bytesTotal);
    return out;
}

}  // namespace vantorra
