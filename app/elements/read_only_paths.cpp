/*
 * Offers the ticked paths of a read-only scan as text, to the clipboard or to a file, and holds
 * the replaceable file dialog used for that. The bar keeps no copy of the paths: it asks its
 * PathsSource on each sync() and again on each click. It connects to no signal of the scan, so its
 * owner has to call sync() when the scan or the ticks change.
 */
#include "elements/read_only_paths.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "state/scan_session.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

namespace vantorra {

namespace file_choice {
namespace {
// A function-local static, made on first use, so setChooser() may be called at any time. An empty
// chooser means the platform's dialog.
Chooser& hook() {
    static Chooser chooser;
    return chooser;
}
}  // namespace

void setChooser(Chooser chooser) {
    hook() = std::move(chooser);
}

std::optional<QString> choose(QWidget* parent, Mode mode, const QString& title,
                              const QString& filter) {
    if (hook()) return hook()(parent, mode, title, filter);
    const QString file = mode == Mode::open
                             ? QFileDialog::getOpenFileName(parent, title, QString(), filter)
                             : QFileDialog::getSaveFileName(parent, title, QString(), filter);
    // Qt reports a cancelled dialog as an empty name.
    if (file.isEmpty()) return std::nullopt;
    return file;
}
}  // namespace file_choice

ReadOnlyPathsBar::ReadOnlyPathsBar(ScanSession& scan, PathsSource paths, QWidget* parent)
    : QFrame(parent), _scan(scan), _paths(std::move(paths)) {
    setObjectName(QStringLiteral("readOnlyPathsBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    auto* note =
        ui::label(coreText(ScanSession::readOnlyNote()), TextStyle::bodySmall, Tone::muted, this);
    note->setObjectName(QStringLiteral("readOnlyNote"));
    note->setWordWrap(true);
    // Shows the note literally, even if it contains characters that look like markup.
    note->setTextFormat(Qt::PlainText);
    note->setAccessibleName(note->text());
    _copy = ui::button(ui::ButtonKind::outlined, tr("Copy paths"), this);
    _save = ui::button(ui::ButtonKind::outlined, tr("Save paths…"), this);
    row->addWidget(note, 1);
    for (auto* b : {_copy, _save}) {
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    connect(_copy, &QPushButton::clicked, this, &ReadOnlyPathsBar::_copyPaths);
    connect(_save, &QPushButton::clicked, this, &ReadOnlyPathsBar::_savePaths);
    sync();
}

std::string ReadOnlyPathsBar::pathList(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += p;
        out += '\n';
    }
    return out;
}

void ReadOnlyPathsBar::sync() {
    const bool readOnly = _scan.readOnly();
    setVisible(readOnly);
    // A hidden bar needs no button states, so the source is not asked for its paths.
    if (!readOnly) return;
    const bool any = !_paths().empty();
    _copy->setEnabled(any);
    _save->setEnabled(any);
}

void ReadOnlyPathsBar::_copyPaths() {
    const auto paths = _paths();
    // The ticks may have changed since the last sync(), so an enabled button does not prove that
    // there is something to copy.
    if (paths.empty()) return;
    // Text, as the screens show paths; a name that is not UTF-8 cannot go to the clipboard whole.
    QGuiApplication::clipboard()->setText(QString::fromStdString(pathList(paths)));
    SnackBar::show(
        this, paths.size() == 1 ? tr("Copied 1 path") : tr("Copied %1 paths").arg(paths.size()));
}

void ReadOnlyPathsBar::_savePaths() {
    const auto paths = _paths();
    if (paths.empty()) return;
    const auto file = file_choice::choose(this, file_choice::Mode::save, tr("Save paths"),
                                          QStringLiteral("Text files (*.txt);;All files (*)"));
    if (!file) return;
    // The paths' own bytes, so the list names exactly the files the scan holds.
    const std::string text = pathList(paths);
    QFile out(*file);
    // A short write counts as a failure. flush() is part of the test because QFile buffers, and an
    // error such as a full disk may show only then.
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    out.write(text.data(), static_cast<qint64>(text.size())) ==
                        static_cast<qint64>(text.size()) &&
                    out.flush();
    // Taken before close(), so that closing cannot change the text.
    const QString error = out.errorString();
    out.close();
    if (!ok) {
        SnackBar::show(this, tr("Could not save the paths: %1").arg(error));
        return;
    }
    SnackBar::show(this, tr("Saved %1 paths to %2").arg(paths.size()).arg(*file));
}

}  // namespace vantorra
