#pragma once

#include <QApplication>

namespace vantorra {

// The application object of the guarded zone: an exception escaping any event handler is
// logged as "Uncaught zone error" and the event loop keeps running.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vantorra
