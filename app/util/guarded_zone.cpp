#include "util/guarded_zone.h"

#include "services/logging.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace vantorra {

namespace {

std::atomic<int> g_reported{0};

QCoro::Task<> guard(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        GuardedZone::report(std::current_exception());
    }
}

}  // namespace

void GuardedZone::report(std::exception_ptr error) noexcept {
    ++g_reported;
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            Log::err("Uncaught zone error", e);
            std::fprintf(stderr, "Uncaught zone error: %s\n", e.what());
        } catch (...) {
            Log::err("Uncaught zone error", std::string("unknown exception"));
            std::fprintf(stderr, "Uncaught zone error: unknown exception\n");
        }
    } catch (...) {
        // Logging is best effort; the zone itself must never throw.
    }
}

void GuardedZone::run(QCoro::Task<> task) {
    auto guarded = guard(std::move(task));
    Q_UNUSED(guarded);  // the coroutine keeps running after its handle goes
}

int GuardedZone::reportedCount() { return g_reported.load(); }

}  // namespace vantorra
