/*
 * Gives hand-picked paths the Finding form that QuarantineService::quarantine takes; that method
 * judges each path again before moving it, so the verdict here only filters the list.
 */
#include "services/quarantine_selection.h"

#include "services/logging.h"

namespace vantorra {

SelectionFindings selectionFindings(
    const SafetyEngine& engine, const std::string& scope, const std::vector<std::string>& paths,
    const std::function<std::optional<SelectedNode>(const std::string&)>& lookup) {
    SelectionFindings out;
    for (const auto& path : paths) {
        const SafetyVerdict verdict = engine.evaluate(path, scope);
        if (!verdict.allowed) {
            out.refusals.set(path, verdict.reason());
            Log::warn("Quarantine blocked: " + verdict.reason());
            continue;
        }
        // An empty `lookup` is accepted: `node` then stays unset and the fallbacks below apply.
        std::optional<SelectedNode> node = lookup ? lookup(path) : std::nullopt;
        if (!node && lookup) node = lookup(verdict.path);
        Finding f;
        // Numbered by findings kept so far, so refusals leave no gap: if the second of three paths
        // is refused, the others get 0 and 1.
        f.id = Finding::selectionId(std::int64_t(out.findings.size()));
        f.category = ClutterCategory::temp;
        f.path = verdict.path;
        if (node) {
            f.name = node->name;
        } else {
            const auto slash = verdict.path.find_last_of('/');
            f.name = slash == std::string::npos ? verdict.path : verdict.path.substr(slash + 1);
        }
        // An unknown size adds nothing to the byte total of the quarantine's progress.
        f.sizeBytes = node ? node->sizeBytes : 0;
        f.fileCount = node ? node->fileCount : 1;
        f.tier = RiskTier::review;
        f.description = "Selected manually from the size list.";
        f.containsRecentFiles = false;
        out.findings.push_back(std::move(f));
    }
    return out;
}

}  // namespace vantorra
