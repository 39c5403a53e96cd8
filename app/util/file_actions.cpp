/*
 * Carries out reveal, move-to-Trash and open requests, choosing by `Desktop` between macOS
 * command-line tools and the freedesktop.org ways. Programs started by the coroutines go through
 * `runProgram`, which turns start errors and bad exits into a failure result; `reveal` and
 * `_openWithDesktop` use such failures to try a second route. Trash moves have an awaitable form
 * and a blocking one, and the blocking one leaves its sync to a later `syncBinMoves` or
 * `syncBinMovesAside` on the same thread.
 */
#include "util/file_actions.h"

#include "util/freedesktop_trash.h"
#include "util/off_thread.h"
#include "util/posix_fs.h"
#include "util/text_util.h"

#include <qcoro/qcorosignal.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <future>
#include <vector>

namespace vantorra {
namespace {

// Invalid bytes turn into replacement characters, so the text may no longer name the file. It is
// fit for messages, and for commands only once `isValidUtf8` has passed.
QString shown(const std::string& path) {
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

FileActionResult notUtf8(const std::string& path) {
    return FileActionResult::failure(
        QStringLiteral("The path %1 is not valid UTF-8 and cannot be handed to the system.")
            .arg(shown(path)));
}

}  // namespace

QCoro::Task<FileActionResult> FileActions::_openWithDesktop(QString target) {
    const QString xdgOpen = QString::fromLatin1("xdg-open");
    QStringList args{target};
    FileActionResult r = co_await FileActions::runProgram(xdgOpen, args);
    // The prefix must match the message `runProgram` builds when a program cannot start. An opener
    // that did run and then failed is not retried, and its own message is returned.
    if (!r.ok && r.message && r.message->startsWith(QString::fromLatin1("Could not run"))) {
        // Desktops without xdg-utils still have GLib's opener.
        const QString gio = QString::fromLatin1("gio");
        // The target is already in the list, so the command becomes `gio open <target>`.
        args.prepend(QString::fromLatin1("open"));
        r = co_await FileActions::runProgram(gio, args);
    }
    co_return r;
}

FileActions::Desktop FileActions::native() {
#ifdef Q_OS_MACOS
    return Desktop::macos;
#else
    return Desktop::freedesktop;
#endif
}

QString FileActions::fileUri(const std::string& path) {
    return QStringLiteral("file://") + QString::fromLatin1(freedesktop_trash::encodePath(path));
}

QString FileActions::finderDeleteScript(const QString& path) {
    QString literal = path;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the script's string early.
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("tell application \"Finder\" to delete POSIX file \"%1\"").arg(literal);
}

// Coroutine bodies avoid QStringLiteral: g++ 12 rejects its static array inside a coroutine.
QCoro::Task<FileActionResult> FileActions::runProgram(QString executable, QStringList arguments) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.start();
    // Exec either happens or fails within moments; waiting for it here keeps the failure
    // report exact without awaiting QProcess's private signals.
    if (!process.waitForStarted(-1)) {
        co_return FileActionResult::failure(
            QString::fromLatin1("Could not run \"%1\": %2").arg(executable, process.errorString()));
    }
    // A program may have ended already while its start was awaited. Its `finished` signal is then
    // past, and awaiting it would never resume.
    if (process.state() != QProcess::NotRunning) co_await qCoro(&process, &QProcess::finished);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return FileActionResult::success();
    // The program's own error text is preferred; the exit code is reported only when that text is
    // blank.
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (!err.isEmpty()) co_return FileActionResult::failure(err);
    // After a crash the exit code has no meaning, so -1 stands in for it.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return FileActionResult::failure(
        QString::fromLatin1("Command \"%1\" exited with code %2.").arg(executable).arg(code));
}

// Bus and path are taken by value because the coroutine still uses its parameters after
// suspending, when a caller's temporaries may be gone.
QCoro::Task<FileActionResult> FileActions::showItemsOverDBus(QDBusConnection bus,
                                                             std::string path) {
    if (!bus.isConnected())
        co_return FileActionResult::failure(QString::fromLatin1("No session bus"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1("org.freedesktop.FileManager1"),
        QString::fromLatin1("/org/freedesktop/FileManager1"),
        QString::fromLatin1("org.freedesktop.FileManager1"), QString::fromLatin1("ShowItems"));
    call << QStringList{fileUri(path)} << QString();
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    // A call that has already finished will not signal again, so it is awaited only while pending.
    // The 5000 ms limit turns a silent file manager into an error, which lets `reveal` go on to
    // its fallback.
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    if (watcher.isError()) co_return FileActionResult::failure(watcher.error().message());
    co_return FileActionResult::success();
}

QCoro::Task<FileActionResult> FileActions::reveal(std::string path, Desktop desktop) {
    if (desktop == Desktop::macos) {
        // The path travels as text in a command argument here, so bytes that are not UTF-8 would
        // name a different file.
        if (!isValidUtf8(path)) co_return notUtf8(path);
        const QStringList args{QString::fromLatin1("-R"), shown(path)};
        co_return co_await runProgram(QString::fromLatin1("open"), args);
    }
    struct stat st {};
    // Checked first because the fallback opens the parent folder and would report success for a
    // missing item. `lstat` looks at the link itself, so a link with a missing target can still be
    // revealed.
    if (::lstat(path.c_str(), &st) != 0) {
        co_return FileActionResult::failure(
            QString::fromLatin1("The file %1 does not exist.").arg(shown(path)));
    }
    const FileActionResult shownByManager =
        co_await showItemsOverDBus(QDBusConnection::sessionBus(), path);
    if (shownByManager.ok) co_return shownByManager;
    // Without a file manager on the bus, open the enclosing folder instead.
    co_return co_await _openWithDesktop(fileUri(posix_fs::parentOf(path)));
}

QCoro::Task<FileActionResult> FileActions::moveToBin(std::string path, Desktop desktop) {
    if (desktop == Desktop::macos) {
        if (!isValidUtf8(path)) co_return notUtf8(path);
        const QStringList args{QString::fromLatin1("-e"), finderDeleteScript(shown(path))};
        co_return co_await runProgram(QString::fromLatin1("osascript"), args);
    }
    // Off the interface thread: across file systems the Trash copies.
    auto work = runOffThread([path] { return freedesktop_trash::moveToTrash(path); });
    const auto outcome = co_await std::move(work);
    if (outcome.trashed) co_return FileActionResult::success();
    co_return FileActionResult::failure(QString::fromLatin1("Could not move to the Trash: %1")
                                            .arg(QString::fromStdString(outcome.error)));
}

FileActionResult FileActions::moveToBinNow(const std::string& path, Desktop desktop) {
    if (desktop == Desktop::macos) {
        if (!isValidUtf8(path)) return notUtf8(path);
        const QString osascript = QString::fromLatin1("osascript");
        QProcess process;
        process.start(osascript, {QString::fromLatin1("-e"), finderDeleteScript(shown(path))});
        // This branch repeats the steps of `runProgram` with blocking waits, since a plain
        // function cannot await. A limit of -1 means no timeout, so the calling thread stays here
        // until the script ends.
        if (!process.waitForStarted(-1))
            return FileActionResult::failure(QString::fromLatin1("Could not run \"%1\": %2")
                                                 .arg(osascript, process.errorString()));
        process.waitForFinished(-1);
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return FileActionResult::success();
        const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (!err.isEmpty()) return FileActionResult::failure(err);
        return FileActionResult::failure(QString::fromLatin1("Command \"%1\" exited with code %2.")
                                             .arg(osascript)
                                             .arg(process.exitCode()));
    }
    // With `deferred`, the info file is not synced here; its Trash is noted in a list that belongs
    // to this thread.
    const auto outcome =
        freedesktop_trash::moveToTrash(path, freedesktop_trash::InfoSync::deferred);
    if (outcome.trashed) return FileActionResult::success();
    return FileActionResult::failure(QString::fromLatin1("Could not move to the Trash: %1")
                                         .arg(QString::fromStdString(outcome.error)));
}

void FileActions::syncBinMoves() {
    freedesktop_trash::syncDeferred();
}

std::shared_future<void> FileActions::syncBinMovesAside() {
    // Taken on the calling thread, because the list is thread-local and the new thread would find
    // only its own empty one. Taking it also ends the run, so the next move looks up its Trash
    // afresh.
    std::vector<std::string> trashes = freedesktop_trash::takeDeferred();
    // With nothing to sync, the caller gets a future that is ready at once and no thread is
    // started.
    if (trashes.empty()) {
        std::promise<void> none;
        none.set_value();
        return none.get_future().share();
    }
    // `std::launch::async` forces a real thread. Dropping the last copy of this future blocks
    // until the sync is done, so a caller that must not wait has to keep it.
    return std::async(std::launch::async,
                      [trashes = std::move(trashes)] { freedesktop_trash::syncTrashes(trashes); })
        .share();
}

QCoro::Task<FileActionResult> FileActions::openUrl(Desktop desktop) {
    co_return co_await openUrl(QString::fromLatin1(kCreditUrl), desktop);
}

QCoro::Task<FileActionResult> FileActions::openUrl(QString url, Desktop desktop) {
    if (desktop == Desktop::macos) {
        const QStringList args{url};
        co_return co_await runProgram(QString::fromLatin1("open"), args);
    }
    co_return co_await _openWithDesktop(url);
}

}  // namespace vantorra
