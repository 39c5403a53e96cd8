/*
 * Passes each event on to Qt inside a try block, so an exception that escapes a handler is
 * reported and the event counts as not handled.
 */
#include "features/guarded_application.h"

#include "util/guarded_zone.h"

namespace vantorra {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        GuardedZone::report(std::current_exception());
        return false;
    }
}

}  // namespace vantorra
