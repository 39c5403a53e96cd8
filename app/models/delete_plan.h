#pragma once

#include "models/finding.h"
#include "models/safety_verdict.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantorra {

// Removals above either figure need a typed confirmation word.
inline constexpr std::int64_t kCeilingBytes = 21474836480;  // 20 GiB
inline constexpr std::int64_t kCeilingFiles = 50000;

// One finding in the plan. Only `selected` changes after the plan is built.
struct PlanItem {
    PlanItem(std::shared_ptr<const Finding> source, SafetyVerdict verdict, bool selected)
        : source(std::move(source)),
          finding(*this->source),
          verdict(std::move(verdict)),
          selected(selected) {}

    // Keeps `finding` alive: items share the findings the plan was built from (a large
    // detection is held once, not twice).
    std::shared_ptr<const Finding> source;
    const Finding& finding;
    // Taken when the plan was built, without disk access. Its path is left empty when it is the
    // finding's own (every allowed one): a hundred thousand paths are held once, not twice.
    SafetyVerdict verdict;
    bool selected = false;

    const std::string& verdictPath() const {
        return verdict.path.empty() ? finding.path : verdict.path;
    }

    // Ticked and allowed.
    bool approved() const { return selected && verdict.allowed; }
};

// The reviewable plan: one item per finding, in the findings' order. Copies share their
// items, so a tick set through any copy is seen by all; the list itself never changes.
class DeletePlan {
public:
    DeletePlan() = default;
    explicit DeletePlan(std::vector<std::shared_ptr<PlanItem>> items) : _items(std::move(items)) {}

    const std::vector<std::shared_ptr<PlanItem>>& items() const { return _items; }

    std::vector<std::shared_ptr<PlanItem>> approvedItems() const;
    std::vector<Finding> approvedFindings() const;
    int selectedCount() const;
    std::int64_t totalBytes() const;
    std::int64_t totalFiles() const;
    bool hasRecentFiles() const;
    bool hasReviewTier() const;
    // Above 20 GiB or above 50000 files.
    bool exceedsCeiling() const;

    // The ticks in item order. Read on the interface thread, where ticks change.
    std::vector<char> ticks() const;
    // A tick belongs to a path: each item takes the tick that the item of the same path had in
    // `before` (given as `beforeTicks`, in its item order), ticked only where its verdict allows;
    // items new to the list keep the default they were built with. Reads only immutable parts
    // of `before`, so it may run on a worker.
    void carryTicks(const DeletePlan& before, const std::vector<char>& beforeTicks);

private:
    std::vector<std::shared_ptr<PlanItem>> _items;
};

// A plan's ticks as they stood at one moment (taken on the interface thread), to carry onto a
// plan built elsewhere, possibly on a worker.
struct PlanTicks {
    std::optional<DeletePlan> plan;  // shares its items with the plan it was taken from
    std::vector<char> ticks;

    static PlanTicks of(const std::optional<DeletePlan>& plan);
    void carryTo(DeletePlan& fresh) const;
    // `current` still has exactly these items and ticks.
    bool sameAs(const std::optional<DeletePlan>& current) const;
};

}  // namespace vantorra
