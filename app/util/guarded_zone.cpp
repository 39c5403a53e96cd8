#include "util/guarded_zone.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace vantorra {

namespace {

std::atomic<int> g_reported{0};
std::atomic<GuardedZone::Sink> g_sink{nullptr};

// `what` is copied: the caller's text may be gone before the task ends.
QCoro::Task<> guard(QCoro::Task<> task, std::string what) {
    try {
        co_await std::move(task);
    } catch (...) {
        GuardedZone::report(std::current_exception(), what);
    }
}

}  // namespace

void GuardedZone::setSink(Sink sink) {
    g_sink.store(sink);
}

void GuardedZone::report(std::exception_ptr error, std::string_view what) noexcept {
    ++g_reported;
    try {
        std::string text = "unknown exception";
        try {
            std::rethrow_exception(std::move(error));
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        if (!what.empty()) text = std::string(what) + ": " + text;
        if (const Sink sink = g_sink.load()) sink("Uncaught zone error", text);
        std::fprintf(stderr, "Uncaught zone error: %s\n", text.c_str());
    } catch (...) {
        // Logging is best effort; the zone itself must never throw.
    }
}

int GuardedZone::reportedCount() {
    return g_reported.load();
}

void detach(QCoro::Task<> task, std::string_view what) {
    auto guarded = guard(std::move(task), std::string(what));
    Q_UNUSED(guarded);  // the coroutine keeps running after its handle goes
}

}  // namespace vantorra
