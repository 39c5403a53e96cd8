#pragma once

#include <QCoroTask>
#include <exception>
#include <string>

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

    // Logs an escaped error. Never throws.
    static void report(std::exception_ptr error) noexcept;
    // Lets `task` run to its end on its own, reporting whatever it throws.
    static void run(QCoro::Task<> task);
    // Number of errors reported since start (for the diagnostics and the tests).
    static int reportedCount();
};

}  // namespace vantorra
