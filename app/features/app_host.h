#pragma once

#include "platform/platform_services.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace vantorra {

class AppState;
class VantorraApp;

// The content view that runs the application library inside the host's window: once the event
// loop runs it starts the library (log, error hooks, state, then the screens) with the host's
// platform services.
class AppHostView : public QWidget {
    Q_OBJECT
public:
    // A service left empty in `services` gets the library's default (the folder picker has none).
    explicit AppHostView(const HostServices& services, QWidget* parent = nullptr);
    ~AppHostView() override;

    // The running application, once started.
    VantorraApp* app() const { return _app; }
    AppState* state() const { return _state.get(); }
    // The services the library runs with.
    const HostServices& services() const { return _services; }

    // Starts the library now rather than on the next turn of the event loop.
    void startNow();

Q_SIGNALS:
    void appStarted();

private:
    static QCoro::Task<> _runLibrary(QPointer<AppHostView> host, HostServices services);
    void _adopt(std::unique_ptr<AppState> state);

    HostServices _services;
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
