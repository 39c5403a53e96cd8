#include "models/delete_plan.h"

namespace vantorra {

std::vector<std::shared_ptr<PlanItem>> DeletePlan::approvedItems() const {
    std::vector<std::shared_ptr<PlanItem>> out;
    for (const auto& item : _items)
        if (item->approved()) out.push_back(item);
    return out;
}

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

bool DeletePlan::exceedsCeiling() const {
    return totalBytes() > kCeilingBytes || totalFiles() > kCeilingFiles;
}

}  // namespace vantorra
