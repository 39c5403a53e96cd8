/*
 * Builds the bar that chooses the folder to scan and starts or cancels a scan. The constructor
 * creates the idle controls and the busy block side by side, and sync() switches between them by
 * visibility. Clicks only call into AppState, its scan session or the folder picker flow. The
 * widgets follow through AppState::changed, which runs sync() to read the whole state afresh, so
 * no click handler has to repair the display.
 */
#include "elements/scan_toolbar.h"

#include "elements/folder_pick_flow.h"
#include "elements/layout.h"
#include "elements/progress.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/format.h"
#include "util/guarded_zone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace vantorra {

namespace {

QString shown(const std::string& path) {
    return QString::fromStdString(path);
}

}  // namespace

ScanToolbar::ScanToolbar(AppState& state, std::shared_ptr<FolderPicker> picker, QWidget* parent)
    : QFrame(parent), _state(state), _picker(std::move(picker)) {
    setObjectName(QStringLiteral("scanToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(10);

    auto* chip = new QFrame(this);
    chip->setProperty("role", QStringLiteral("chip"));
    chip->setFixedHeight(36);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(14, 0, 16, 0);
    chipRow->setSpacing(8);
    auto* folderIcon = new QLabel(chip);
    icons::bind(folderIcon, IconName::folder, Tone::muted, 16);
    _folder = new ElidedLabel(QString(), chip);
    _folder->setObjectName(QStringLiteral("scanRootLabel"));
    _folder->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    _folder->setTone(Tone::secondary);
    chipRow->addWidget(folderIcon);
    chipRow->addWidget(_folder, 1);
    row->addWidget(chip, 1);

    _choose = ui::button(ui::ButtonKind::outlined, tr("Choose…"), IconName::folderOpen, this);
    row->addWidget(_choose);

    _busy = new QWidget(this);
    auto* busyRow = new QHBoxLayout(_busy);
    busyRow->setContentsMargins(6, 0, 0, 0);
    busyRow->setSpacing(10);
    _spinner = new Spinner(16, _busy);
    _files = ui::label(QString(), TextStyle::labelLarge, Tone::secondary, _busy);
    _files->setObjectName(QStringLiteral("scanFilesLabel"));
    _cancel = new QToolButton(_busy);
    _cancel->setProperty("kind", QStringLiteral("icon"));
    _cancel->setToolTip(tr("Cancel"));
    _cancel->setAccessibleName(tr("Cancel"));
    _cancel->setCursor(Qt::PointingHandCursor);
    icons::bind(_cancel, IconName::stop, Tone::error, 20);
    busyRow->addWidget(_spinner);
    busyRow->addWidget(_files);
    busyRow->addWidget(_cancel);
    row->addWidget(_busy);

    _scan = new QToolButton(this);
    _scan->setProperty("kind", QStringLiteral("iconFilled"));
    _scan->setCursor(Qt::PointingHandCursor);
    _scan->setFixedSize(38, 38);
    row->addWidget(_scan);

    connect(_choose, &QPushButton::clicked, this, &ScanToolbar::_pick);
    connect(_cancel, &QToolButton::clicked, this, [this] { _state.scan().cancel(); });
    connect(_scan, &QToolButton::clicked, this, [this] { detach(_state.startScan(), "scan"); });
    connect(&_state, &AppState::changed, this, &ScanToolbar::sync);
    // The folder label, the file count and the scan button's icon have no content until this first
    // pass.
    sync();
}

void ScanToolbar::sync() {
    const bool scanning = _state.scan().phase() == ScanPhase::scanning;
    _folder->setText(shown(_state.scanRoot()));
    _choose->setEnabled(!scanning);
    _scan->setEnabled(
        !_state.removal().removing());  // files are moving: a scan now would see half of it
    _busy->setVisible(scanning);
    _scan->setVisible(!scanning);
    // The count is written only while the busy block is shown. Until the session has progress to
    // offer it reads 0.
    if (scanning) {
        const std::int64_t files = _state.scan().progress() ? _state.scan().progress()->files : 0;
        _files->setText(tr("%1 files").arg(QString::fromStdString(Format::count(files))));
    }
    // One button serves both cases: with a result in the session it offers a rescan, without one a
    // first scan. The accessible name is copied from the tooltip, so it must be set after it.
    const bool rescan = _state.scan().scanResult().has_value();
    icons::bind(_scan, rescan ? IconName::refresh : IconName::play, Tone::onPrimary, 20);
    _scan->setToolTip(rescan ? tr("Rescan") : tr("Scan"));
    _scan->setAccessibleName(_scan->toolTip());
}

void ScanToolbar::_pick() {
    // The callback captures the state pointer and not the toolbar, so storing the picked path
    // touches no widget. The state has to outlive the pick, which runs detached.
    AppState* state = &_state;
    detach(pickFolderFor(this, state, state->scanRoot(), _picker,
                         [state](const std::string& path) { state->setScanRoot(path); }),
           "folder pick");
}

}  // namespace vantorra
