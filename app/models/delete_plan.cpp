/*
 * Answers questions about a removal plan from its items' ticks and verdicts, and moves ticks from
 * one plan to another. The totals, lists and flags count an item only when it is both ticked and
 * allowed, and they are worked out afresh on each call because a tick can change through another
 * copy of the plan. To rebuild a plan without losing choices, take a snapshot with PlanTicks::of,
 * build the new plan, then call carryTo on it; sameAs tells whether the snapshot still matches.
 */
#include "models/delete_plan.h"

#include <string_view>
#include <unordered_map>

namespace vantorra {

std::vector<char> DeletePlan::ticks() const {
    std::vector<char> out;
    out.reserve(_items.size());
    for (const auto& item : _items) out.push_back(item->selected ? 1 : 0);
    return out;
}

// Copying the plan copies only pointers to the shared items, so the ticks are saved as separate
// values; otherwise a later click would change the snapshot too.
PlanTicks PlanTicks::of(const std::optional<DeletePlan>& plan) {
    if (!plan) return {};
    return PlanTicks{plan, plan->ticks()};
}

void PlanTicks::carryTo(DeletePlan& fresh) const {
    if (plan) fresh.carryTicks(*plan, ticks);
}

// Items are compared by pointer, so a plan rebuilt from equal findings counts as different. The
// saved ticks are compared, not plan->ticks(), which would read the same live items as `current`.
bool PlanTicks::sameAs(const std::optional<DeletePlan>& current) const {
    if (!plan || !current) return plan.has_value() == current.has_value();
    return plan->items() == current->items() && ticks == current->ticks();
}

void DeletePlan::carryTicks(const DeletePlan& before, const std::vector<char>& beforeTicks) {
    const auto& old = before.items();
    // Ticks pair with items by index, so a length mismatch leaves the built ticks alone.
    if (old.size() != beforeTicks.size()) return;
    // The common case after a removal: the new list is the old one with some items left out,
    // in the same order, so one walk finds every match.
    std::size_t j = 0;
    std::size_t matched = 0;
    for (const auto& item : _items) {
        while (j < old.size() && old[j]->finding.path != item->finding.path) ++j;
        // With old A, B, C and new A, X, C, the search for X runs to the end; matched stays 1 and
        // the map below handles X and C.
        if (j == old.size()) break;
        item->selected = beforeTicks[j] != 0 && item->verdict.allowed;
        ++j;
        ++matched;
    }
    if (matched == _items.size()) return;
    // The keys are views into paths owned by the old findings, which `before` keeps alive during
    // the call. For a repeated path, emplace keeps the first tick.
    std::unordered_map<std::string_view, char> byPath;
    byPath.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i)
        byPath.emplace(old[i]->finding.path, beforeTicks[i]);
    for (std::size_t i = matched; i < _items.size(); ++i) {
        const auto& item = _items[i];
        const auto it = byPath.find(item->finding.path);
        if (it != byPath.end()) item->selected = it->second != 0 && item->verdict.allowed;
    }
}

std::vector<std::shared_ptr<PlanItem>> DeletePlan::approvedItems() const {
    std::vector<std::shared_ptr<PlanItem>> out;
    for (const auto& item : _items)
        if (item->approved()) out.push_back(item);
    return out;
}

// Returns copies that outlive the plan, whereas approvedItems hands out the shared items.
std::vector<Finding> DeletePlan::approvedFindings() const {
    std::vector<Finding> out;
    for (const auto& item : _items)
        if (item->approved()) out.push_back(item->finding);
    return out;
}

int DeletePlan::selectedCount() const {
    int n = 0;
    for (const auto& item : _items)
        if (item->approved()) ++n;
    return n;
}

std::int64_t DeletePlan::totalBytes() const {
    std::int64_t sum = 0;
    for (const auto& item : _items)
        if (item->approved()) sum += item->finding.sizeBytes;
    return sum;
}

std::int64_t DeletePlan::totalFiles() const {
    std::int64_t sum = 0;
    for (const auto& item : _items)
        if (item->approved()) sum += item->finding.fileCount;
    return sum;
}

bool DeletePlan::hasRecentFiles() const {
    for (const auto& item : _items)
        if (item->approved() && item->finding.containsRecentFiles) return true;
    return false;
}

bool DeletePlan::hasReviewTier() const {
    for (const auto& item : _items)
        if (item->approved() && item->finding.tier == RiskTier::review) return true;
    return false;
}

// Either limit is enough, and both are strict: 50000 files pass, 50001 exceed.
bool DeletePlan::exceedsCeiling() const {
    return totalBytes() > kCeilingBytes || totalFiles() > kCeilingFiles;
}

}  // namespace vantorra
