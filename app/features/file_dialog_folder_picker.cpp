#include "features/file_dialog_folder_picker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <stdexcept>

namespace vantorra {

namespace {

QCoro::Task<std::optional<std::string>> runDialog(std::string startDir) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw std::runtime_error("no window system is available");
    }
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QStringLiteral("Choose a folder"),
                                                   QFile::decodeName(QByteArray::fromStdString(startDir)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    std::optional<std::string> chosen;
    if (dialog && result == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        // Back to bytes the way the file system names them.
        if (!files.isEmpty()) chosen = QFile::encodeName(files.constFirst()).toStdString();
    }
    co_return chosen;
}

}  // namespace

QCoro::Task<std::optional<std::string>> FileDialogFolderPicker::pickFolder(std::string startDir) {
    return runDialog(std::move(startDir));
}

}  // namespace vantorra
