#pragma once

#include "platform/platform_services.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>

class QVBoxLayout;

namespace vantorra {

class AppState;
class VantorraApp;

// Handed to one platform service so it can make itself available to the library.
class PluginRegistrar {
public:
    explicit PluginRegistrar(QString name) : _name(std::move(name)) {}
    const QString& name() const { return _name; }
    void publish(std::shared_ptr<FolderPicker> service);
    void publish(std::shared_ptr<CredentialStore> service);
    void publish(std::shared_ptr<AppInfoService> service);
    void publish(std::shared_ptr<PreferencesStore> service);
    // What this registrar has published, by interface ("FolderPicker", …).
    const QStringList& published() const { return _published; }

private:
    QString _name;
    QStringList _published;
};

// Where the host registers its platform services, each under its own name.
class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    virtual PluginRegistrar* registrarForPlugin(const QString& name) = 0;
};

// The content view that runs the application library inside the host's window: it keeps the
// service registry, and once the event loop runs it starts the library (log, error hooks,
// state, then the screens).
class AppHostView : public QWidget, public PluginRegistry {
    Q_OBJECT
public:
    explicit AppHostView(QWidget* parent = nullptr);
    ~AppHostView() override;

    PluginRegistrar* registrarForPlugin(const QString& name) override;
    // Names asked for, in order.
    const QStringList& registrarNames() const { return _order; }
    PluginRegistrar* registrar(const QString& name) const;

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

    std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
    QStringList _order;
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
