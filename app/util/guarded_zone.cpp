#include "util/guarded_zone.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace vantorra {

namespace {

std::atomic<int> g_reported{0};
std::atomic<GuardedZone::Sink> g_sink{nullptr};

QCoro::Task<> guard(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        GuardedZone::report(std::current_exception());
    }
}

}  // namespace

void GuardedZone::setSink(Sink sink) {
    g_sink.store(sink);
}

void GuardedZone::report(std::exception_ptr error) noexcept {
    ++g_reported;
    try {
        std::string text = "unknown exception";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        if (const Sink sink = g_sink.load()) sink("Uncaught zone error", text);
        std::fprintf(stderr, "Uncaught zone error: %s\n", text.c_str());
    } catch (...) {
        // Logging is best effort; the zone itself must never throw.
    }
}

void GuardedZone::run(QCoro::Task<> task) {
    auto guarded = guard(std::move(task));
    Q_UNUSED(guarded);  // the coroutine keeps running after its handle goes
}

int GuardedZone::reportedCount() {
    return g_reported.load();
}

}  // namespace vantorra
