#include "features/app_host.h"

#include "features/app_shell.h"
#include "features/vantorra_app.h"
#include "platform/host.h"
#include "services/logging.h"
#include "state/app_state.h"
#include "util/guarded_zone.h"
#include "util/mac_permissions.h"

#include <QCoroTask>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

namespace vantorra {

// ---- start-up

namespace startup {

QString osVersionText() {
    if (Host::family() == OsFamily::macos) return MacPermissions::platformVersionText();
    return QSysInfo::prettyProductName();
}

QString appStartLine() {
    return QStringLiteral("App start · %1 %2")
        .arg(QString::fromStdString(osFamilyName(Host::family())), osVersionText());
}

namespace {

QtMessageHandler g_previous = nullptr;
thread_local bool t_inHandler = false;

const char* typeName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "QtDebugMsg";
        case QtInfoMsg:
            return "QtInfoMsg";
        case QtWarningMsg:
            return "QtWarningMsg";
        case QtCriticalMsg:
            return "QtCriticalMsg";
        case QtFatalMsg:
            return "QtFatalMsg";
    }
    return "QtMsg";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !t_inHandler) {
        t_inHandler = true;  // a warning raised while logging must not loop back here
        const QString firstLine = message.section(u'\n', 0, 0);
        QString where;
        if (context.file)
            where =
                QStringLiteral(" (%1:%2)").arg(QString::fromUtf8(context.file)).arg(context.line);
        try {
            Log::err(std::string(typeName(type)) + ": " + firstLine.toStdString(),
                     (message + where).toStdString());
        } catch (...) {
        }
        t_inHandler = false;
    }
    // Then what Qt would have done anyway: print to the console.
    if (g_previous) g_previous(type, context, message);
}

}  // namespace

void installMessageHandler() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    g_previous = qInstallMessageHandler(handler);
}

}  // namespace startup

// ---- AppHostView

// The library's own start: log, error hook, preferences and state, then the screens. Runs
// inside the guarded zone.
QCoro::Task<> AppHostView::_runLibrary(QPointer<AppHostView> host, HostServices services) {
    Log::bootstrap();
    Log::event(startup::appStartLine().toStdString());
    startup::installMessageHandler();
    std::unique_ptr<AppState> state = co_await AppState::bootstrap(services);
    if (!host) co_return;
    host->_adopt(std::move(state));
}

AppHostView::AppHostView(const HostServices& services, QWidget* parent)
    : QWidget(parent), _services(services.withDefaults()), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("appHost"));
    _layout->setContentsMargins(0, 0, 0, 0);
    // The window finishes setting itself up first; the library starts on the next turn.
    QTimer::singleShot(0, this, &AppHostView::startNow);
}

AppHostView::~AppHostView() {
    // The screens read the state: they go first.
    delete _app;
    _app = nullptr;
}

void AppHostView::startNow() {
    if (_starting) return;
    _starting = true;
    detach(_runLibrary(this, _services), "library start");
}

void AppHostView::_adopt(std::unique_ptr<AppState> state) {
    _state = std::move(state);
    _app = new VantorraApp(*_state, _services, nullptr, this);
    _layout->addWidget(_app);
    window()->setWindowTitle(_app->windowTitle());
    Q_EMIT appStarted();
}

}  // namespace vantorra
