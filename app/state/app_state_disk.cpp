/*
 * Works out on a worker what emptying the Trash or quarantine batches would give back. Both
 * methods first reduce their arguments to plain paths, so the worker owns its input and reads
 * nothing from the state.
 */
#include "state/app_state.h"
#include "util/off_thread.h"

#include <utility>

namespace vantorra {

QCoro::Task<std::vector<DiskShare>> AppState::binFreesOnEmptying(
    std::vector<RemovalTarget> targets) {
    std::vector<std::pair<std::string, std::int64_t>> sized;
    sized.reserve(targets.size());
    // The size on disk wins where it is known; a target without one counts with its `sizeBytes`.
    for (const auto& target : targets)
        sized.emplace_back(target.path, target.onDisk().value_or(target.sizeBytes));
    targets.clear();
    auto work = runOffThread([sized = std::move(sized)] { return DiskSpace::sharesByDisk(sized); });
    co_return co_await std::move(work);
}

QCoro::Task<FreedOnDisk> AppState::quarantineFreesOnEmptying(std::vector<QuarantineBatch> batches) {
    std::vector<std::string> roots;
    roots.reserve(batches.size());
    for (auto& batch : batches) roots.push_back(std::move(batch.directory));
    batches.clear();
    auto work =
        runOffThread([roots = std::move(roots)] { return DiskSpace::freedByRemoving(roots); });
    co_return co_await std::move(work);
}

}  // namespace vantorra
