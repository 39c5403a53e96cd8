#pragma once

#include <QApplication>

namespace vantorra {

// The application's answers to the platform: closing the main window ends the program.
class AppDelegate {
public:
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }

    // Gives the answers to the running application.
    void attach(QApplication& app) const {
        app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    }
};

}  // namespace vantorra
