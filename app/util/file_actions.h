#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <future>
#include <optional>
#include <string>

class QDBusConnection;

namespace vantorra {

// Outcome of one operating-system file action.
struct FileActionResult {
    bool ok = false;
    std::optional<QString> message;  // none when ok

    static FileActionResult success() { return {true, std::nullopt}; }
    static FileActionResult failure(QString text) { return {false, std::move(text)}; }
};

// Asks the operating system to do something with a file on the user's behalf. Every action
// reports problems as a result with ok false; none of them throws for an expected failure.
class FileActions {
public:
    // Which desktop conventions to follow: Finder commands on macOS, freedesktop.org elsewhere.
    enum class Desktop { macos, freedesktop };
    static Desktop native();

    // Address of the maker credit link in the navigation rail.
    static constexpr const char* kCreditUrl = "https://vantorra.app";
    static constexpr const char* kCreditText =
        QT_TRANSLATE_NOOP("vantorra::CoreText", "Made with care by Vantorra");

    static QCoro::Task<FileActionResult> reveal(std::string path, Desktop desktop = native());
    static QCoro::Task<FileActionResult> moveToBin(std::string path, Desktop desktop = native());
    // The same, waiting for it: for workers that move many paths in one go. What it records in
    // the Trash reaches the disk at the worker's next `syncBinMoves()`.
    static FileActionResult moveToBinNow(const std::string& path, Desktop desktop = native());
    // Makes this thread's `moveToBinNow` moves durable, with one sync per file system.
    static void syncBinMoves();
    // The same sync, started on a thread of its own: this thread's run of moves ends at once,
    // and the moves are durable once the returned future is ready.
    static std::shared_future<void> syncBinMovesAside();
    static QCoro::Task<FileActionResult> openUrl(Desktop desktop = native());
    static QCoro::Task<FileActionResult> openUrl(QString url, Desktop desktop);

    // The one-line Finder script that moves `path` to the Trash.
    static QString finderDeleteScript(const QString& path);
    // Asks the desktop's file manager over D-Bus to show `path` selected.
    static QCoro::Task<FileActionResult> showItemsOverDBus(QDBusConnection bus, std::string path);
    // "file://" address of a byte path, every byte outside the unreserved set percent-encoded.
    static QString fileUri(const std::string& path);
    // Runs one program from the search path with separate arguments and no shell; a missing
    // program or a failed exit comes back as the message to show.
    static QCoro::Task<FileActionResult> runProgram(QString executable, QStringList arguments);

private:
    // Opens a folder or address with the desktop's default handler.
    static QCoro::Task<FileActionResult> _openWithDesktop(QString target);
};

}  // namespace vantorra
