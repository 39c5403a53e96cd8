/*
 * Runs opening and exporting a scan file from two actions. A triggered action starts a detached
 * coroutine that asks for a file, hands the work to AppState, waits, and then reports the result.
 * Opening also shows a progress dialog fed by a timer; export ends in a snack bar. AppState's
 * changed signal drives _sync(), which disables both actions while other work runs.
 */
#include "features/scan_file_actions.h"

#include "elements/core_text.h"
#include "elements/read_only_paths.h"
#include "elements/snack_bar.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/guarded_zone.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace vantorra {

// The window is the parent and destroys this object with it, possibly while a coroutine waits. The
// coroutines therefore get a QPointer instead of relying on this.
ScanFileActions::ScanFileActions(AppState& state, QWidget* window)
    : QObject(window), _state(state), _window(window) {
    _open = new QAction(tr("&Open Scan File…"), this);
    _open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    _open->setObjectName(QStringLiteral("openScanFile"));
    _export = new QAction(tr("&Export Scan…"), this);
    _export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    _export->setObjectName(QStringLiteral("exportScan"));
    window->addAction(_open);
    window->addAction(_export);
    connect(_open, &QAction::triggered, this,
            [this] { detach(openScanFile(QPointer<ScanFileActions>(this)), "open scan file"); });
    connect(_export, &QAction::triggered, this,
            [this] { detach(exportScan(QPointer<ScanFileActions>(this)), "export scan"); });
    _poll = new QTimer(this);
    _poll->setInterval(100);
    connect(_poll, &QTimer::timeout, this, [this] {
        // The QPointer becomes null when the dialog is deleted, so a late tick does nothing.
        if (!_progress) return;
        const auto [read, total] = _state.importProgress();
        // A total of 0 leaves the bar alone and avoids dividing by zero. Otherwise the bar counts
        // in thousandths: 512 of 2048 bytes gives 250, and the minimum caps it at 1000.
        if (total > 0)
            _progress->setValue(
                static_cast<int>(std::min<std::uint64_t>(read, total) * 1000 / total));
    });
    connect(&_state, &AppState::changed, this, &ScanFileActions::_sync);
    _sync();
}

void ScanFileActions::_sync() {
    // Import, export, scanning, removal and detection each block both actions; export also needs a
    // store to write from.
    const bool busy = _state.importing() || _state.exporting() ||
                      _state.scan().phase() == ScanPhase::scanning || _state.removal().removing() ||
                      _state.detection().detecting();
    _open->setEnabled(!busy);
    _export->setEnabled(!busy && _state.scan().store() != nullptr);
}

void ScanFileActions::_showProgress(const QString& file) {
    if (_progress) _progress->deleteLater();
    _progress = new QProgressDialog(tr("Opening %1…").arg(QFileInfo(file).fileName()), tr("Cancel"),
                                    0, 1000, _window);
    _progress->setObjectName(QStringLiteral("importProgress"));
    _progress->setWindowTitle(tr("Open Scan File"));
    _progress->setWindowModality(Qt::WindowModal);
    // Without these two settings the dialog would reset and close itself on reaching 1000, even if
    // the import were still working. openScanFile() takes it down instead.
    _progress->setAutoClose(false);
    _progress->setAutoReset(false);
    // Shows the dialog without Qt's usual waiting period.
    _progress->setMinimumDuration(0);
    _progress->setValue(0);
    // Cancel just passes the request to the state; stopping the timer and deleting the dialog stay
    // with openScanFile() once its wait ends.
    connect(_progress, &QProgressDialog::canceled, this, [this] { _state.cancelImport(); });
    _progress->show();
    _poll->start();
}

void ScanFileActions::_showError(const QString& title, const QString& text) {
    if (_error) _error->deleteLater();
    _error = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, _window);
    _error->setObjectName(QStringLiteral("scanFileError"));
    _error->setAttribute(Qt::WA_DeleteOnClose);
    // The text holds a file path and an error message, which must not be read as markup.
    _error->setTextFormat(Qt::PlainText);
    // Returns at once, so the coroutine that reports the error is not held up.
    _error->open();
}

// Static, with a weak pointer, because the object can go away during the wait. After each point
// where that can happen, self is tested before its members are used.
QCoro::Task<> ScanFileActions::openScanFile(QPointer<ScanFileActions> self) {
    if (!self || !self->_open->isEnabled()) co_return;
    const auto chosen = file_choice::choose(
        self->_window, file_choice::Mode::open, tr("Open Scan File"),
        QStringLiteral("ncdu or gdu exports (*.json *.gz *.ncdu);;All files (*)"));
    if (!self || !chosen) co_return;
    // The reference stays valid across the wait because chosen lives in the coroutine's frame.
    const QString& file = *chosen;
    self->_showProgress(file);
    AppState& state = self->_state;
    // The file's name as the file system has it, not as it is shown.
    auto work = state.openScanFile(QFile::encodeName(file).toStdString());
    const std::optional<std::string> error = co_await std::move(work);
    if (!self) co_return;
    // Done before the error is looked at, so success and failure both stop the timer and remove
    // the dialog.
    self->_poll->stop();
    if (self->_progress) {
        self->_progress->hide();
        self->_progress->deleteLater();
    }
    if (error) {
        self->_showError(tr("Could not open the scan file"),
                         QStringLiteral("%1\n\n%2").arg(file, coreText(*error)));
        co_return;
    }
    // The absence of an error is not taken as proof that a file was opened; the view changes only
    // if the scan is now read-only. Index 1 is Visualize, the second entry of navItems().
    if (state.scan().readOnly()) state.setNav(1);  // it opened: show it
}

QCoro::Task<> ScanFileActions::exportScan(QPointer<ScanFileActions> self) {
    // Tested here as well as in the action, so a direct call while export is disabled does
    // nothing.
    if (!self || !self->_export->isEnabled()) co_return;
    const auto chosen =
        file_choice::choose(self->_window, file_choice::Mode::save, tr("Export Scan"),
                            QStringLiteral("ncdu exports (*.json);;All files (*)"));
    if (!self || !chosen) co_return;
    const QString& file = *chosen;
    AppState& state = self->_state;
    // Uses the file system's encoding for the name, as opening does; the messages below keep the
    // QString form.
    auto work = state.exportScan(QFile::encodeName(file).toStdString());
    const std::optional<std::string> error = co_await std::move(work);
    if (!self) co_return;
    if (error) {
        self->_showError(tr("Could not export the scan"),
                         QStringLiteral("%1\n\n%2").arg(file, coreText(*error)));
        co_return;
    }
    SnackBar::show(self->_window, tr("Exported the scan to %1").arg(file));
}

}  // namespace vantorra
