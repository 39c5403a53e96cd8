#pragma once

#include <cstdint>
#include <memory>

namespace vantorra {

// Tells an asynchronous operation, after each of its waits, whether it still speaks for its
// owner: a later `begin()` or an `invalidate()` (a new scan began, the user cancelled) makes
// every earlier run stale, and so does the owner going away with its guard. Used on one thread.
class RunGuard {
public:
    class Run {
    public:
        Run() = default;
        // The newest run of a guard that still exists.
        bool current() const {
            const auto latest = _latest.lock();
            return latest && *latest == _number;
        }

    private:
        friend class RunGuard;
        Run(std::weak_ptr<const std::uint64_t> latest, std::uint64_t number)
            : _latest(std::move(latest)), _number(number) {}
        std::weak_ptr<const std::uint64_t> _latest;
        std::uint64_t _number = 0;
    };

    Run begin() { return Run(_latest, ++*_latest); }
    // The newest run, for work started on its behalf while it goes on.
    Run latest() const { return Run(_latest, *_latest); }
    void invalidate() { ++*_latest; }
    // Changes with every begin and invalidation.
    std::uint64_t generation() const { return *_latest; }

private:
    std::shared_ptr<std::uint64_t> _latest = std::make_shared<std::uint64_t>(0);
};

}  // namespace vantorra
