#pragma once

#include <QCoroTask>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace vantorra {

// The program's guarded error zone: anything that escapes an event handler or a detached
// asynchronous operation ends up here, is written to the log as "Uncaught zone error", and
// the program carries on.
class GuardedZone {
public:
    // Where reports are written besides stderr: (message, error text). The log installs itself
    // when it starts, so this layer does not depend on it.
    using Sink = void (*)(const std::string& message, const std::string& error);
    static void setSink(Sink sink);

    // Logs an escaped error, prefixed with what was running when `what` is given. Never throws.
    static void report(std::exception_ptr error, std::string_view what = {}) noexcept;
    // Number of errors reported since start (for the diagnostics and the tests).
    static int reportedCount();
};

// Lets a fire-and-forget `task` run to its end on its own. Nobody awaits it, so whatever it
// throws would vanish with its frame: it is logged instead, named by `what`.
void detach(QCoro::Task<> task, std::string_view what);

namespace detail {
template <typename T>
QCoro::Task<> dropValue(QCoro::Task<T> task) {
    (void)co_await std::move(task);
}
}  // namespace detail

// The same for a task whose value nobody wants.
template <typename T>
void detach(QCoro::Task<T> task, std::string_view what) {
    detach(detail::dropValue(std::move(task)), what);
}

}  // namespace vantorra
