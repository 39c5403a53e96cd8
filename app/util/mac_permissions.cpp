#include "util/mac_permissions.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

namespace vantorra {

namespace {

const QString kScheme = QStringLiteral("x-apple.systempreferences");
const QString kPane = QStringLiteral("com.apple.preference.security");
const QString kAnchor = QStringLiteral("Privacy_AllFiles");

// Runs `program link` to its end. Exit code, or none when it could not be started.
// Takes everything by value: the caller may be gone before the process ends.
QCoro::Task<std::optional<int>> runOpen(QString program, QString link) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args;
    args.append(link);
    process.setProgram(program);
    process.setArguments(args);
    // Follows the state rather than QCoro's start(), which waits out its whole timeout when
    // the program does not exist.
    // A local loop rather than awaiting stateChanged: that signal is private, and awaiting it
    // binds a null reference.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::stateChanged, &loop, [&loop](QProcess::ProcessState s) {
        if (s == QProcess::NotRunning) loop.quit();
    });
    process.start();
    if (process.state() != QProcess::NotRunning) loop.exec();
    std::optional<int> result;
    if (process.error() != QProcess::FailedToStart) {
        result = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    co_return result;
}

QCoro::Task<bool> openSettings(QString program) {
    const std::optional<int> anchored =
        co_await runOpen(program, MacPermissions::fullDiskAccessLink());
    if (!anchored) co_return false;
    if (*anchored == 0) co_return true;
    const std::optional<int> pane = co_await runOpen(program, MacPermissions::privacyPaneLink());
    co_return pane.has_value();
}

}  // namespace

MacPermissions::MacPermissions(QString osVersionText, QString openProgram)
    : _versionText(std::move(osVersionText)), _openProgram(std::move(openProgram)) {}

std::optional<int> MacPermissions::majorVersionOf(const QString& text) {
    static const QRegularExpression re(QStringLiteral("Version (\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const int major = m.captured(1).toInt(&ok);
    if (!ok) return std::nullopt;
    return major;
}

bool MacPermissions::_legacy() const {
    const std::optional<int> major = majorVersion();
    return major && *major < 13;
}

QString MacPermissions::settingsAppName() const {
    return _legacy() ? QStringLiteral("System Preferences") : QStringLiteral("System Settings");
}

QStringList MacPermissions::fullDiskAccessSteps() const {
    if (_legacy()) {
        return {
            QStringLiteral("Open System Preferences › Security & Privacy › Privacy."),
            QStringLiteral(
                "Select “Full Disk Access” in the left list, then click the lock to make changes."),
            QStringLiteral("Click “+”, choose Vantorra in Applications, and tick its box."),
            QStringLiteral("Quit and reopen Vantorra, then scan again."),
        };
    }
    return {
        QStringLiteral("Open System Settings › Privacy & Security › Full Disk Access."),
        QStringLiteral("Click the “+” button (or the toggle next to Vantorra if it’s listed)."),
        QStringLiteral("Choose Vantorra in Applications, then enable its switch."),
        QStringLiteral("Quit and reopen Vantorra, then scan again."),
    };
}

QCoro::Task<bool> MacPermissions::openFullDiskAccessSettings() const {
    return openSettings(_openProgram);
}

QString MacPermissions::fullDiskAccessLink() {
    return kScheme + u':' + kPane + u'?' + kAnchor;
}
QString MacPermissions::privacyPaneLink() {
    return kScheme + u':' + kPane;
}

QString MacPermissions::platformVersionText() {
    // Qt reports "14.4.1"; the notice reads the "Version N" form the system shows.
    return QStringLiteral("Version %1").arg(QSysInfo::productVersion());
}

}  // namespace vantorra
