/*
 * Opens a folder dialog without blocking and returns the chosen path as bytes, or nothing if the
 * user cancels or the dialog is destroyed. pickFolder() passes the start folder on to runDialog(),
 * which suspends on a DialogWatch, not on the dialog itself.
 */
#include "features/file_dialog_folder_picker.h"

#include "features/file_dialog_watch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <stdexcept>

namespace vantorra {

namespace {

QWidget* dialogParent() {
    QWidget* active = QApplication::activeWindow();
    // Never hang the picker on another dialog: it may be on its way out.
    if (!active || !active->isVisible() || qobject_cast<QDialog*>(active)) return nullptr;
    return active;
}

QCoro::Task<std::optional<std::string>> runDialog(std::string startDir) {
    // The exception is stored in the task and comes out where the caller awaits it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw std::runtime_error("no window system is available");
    }
    QPointer<QFileDialog> dialog = new QFileDialog(
        dialogParent(),
        QCoreApplication::translate("vantorra::FileDialogFolderPicker", "Choose a folder"),
        QFile::decodeName(QByteArray::fromStdString(startDir)));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Connected before open(), so an early end of the dialog is caught too.
    detail::DialogWatch watch(dialog);
    dialog->open();
    const auto result = co_await qCoro(&watch, &detail::DialogWatch::done);
    std::optional<std::string> chosen;
    // A dialog destroyed with its parent also arrives here as Rejected, with the pointer already
    // null; `chosen` then stays empty.
    if (dialog && result == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        // Back to bytes the way the file system names them.
        if (!files.isEmpty()) chosen = QFile::encodeName(files.constFirst()).toStdString();
    }
    if (dialog) dialog->deleteLater();
    co_return chosen;
}

}  // namespace

QCoro::Task<std::optional<std::string>> FileDialogFolderPicker::pickFolder(std::string startDir) {
    return runDialog(std::move(startDir));
}

}  // namespace vantorra
