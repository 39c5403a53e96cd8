#pragma once

#include "platform/platform_services.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace vantorra {

class AppState;
class VantorraApp;

// The content view that runs the application library inside the host's window: it hands the
// host's platform services to the library, and once the event loop runs it starts the library
// (log, error hooks, state, then the screens).
class AppHostView : public QWidget {
    Q_OBJECT
public:
    explicit AppHostView(const HostServices& services, QWidget* parent = nullptr);
    ~AppHostView() override;

    // The running application, once started.
    VantorraApp* app() const { return _app; }
    AppState* state() const { return _state.get(); }
    bool started() const { return _app != nullptr; }

    // Starts the library now rather than on the next turn of the event loop.
    void startNow();

Q_SIGNALS:
    void appStarted();

private:
    friend struct AppHostAccess;
    void _adopt(std::unique_ptr<AppState> state);

    QVBoxLayout* _layout;
    std::unique_ptr<AppState> _state;
    VantorraApp* _app = nullptr;
    bool _starting = false;
};

// Library start-up pieces, separate so they can be tested.
namespace startup {
// "App start · {os} {osVersion}".
QString appStartLine();
// The operating system's version text as the platform reports it.
QString osVersionText();
// Routes Qt's warnings and critical messages to Log::err, then prints them as Qt would.
void installMessageHandler();
}  // namespace startup

}  // namespace vantorra
