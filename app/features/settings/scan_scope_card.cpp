/*
 * Shows the scan options held by AppState and lets the user change them: whether to cross file
 * systems, and which folders to exclude. User input goes straight to the state, and the state's
 * ownChanged signal brings the result back through sync(). The card keeps just a copy of the
 * excluded paths it last displayed, to tell when the rows need rebuilding.
 */
#include "features/settings/scan_scope_card.h"

#include "elements/folder_pick_flow.h"
#include "elements/layout.h"
#include "elements/toggle_switch.h"
#include "state/app_state.h"
#include "util/guarded_zone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorra {
namespace {

// For display only: bytes that are not valid UTF-8 are replaced in the QString, so removal works
// with the original std::string.
QString shown(const std::string& path) {
    return QString::fromStdString(path);
}

}  // namespace

ScanScopeCard::ScanScopeCard(AppState& state, std::shared_ptr<FolderPicker> picker, QWidget* parent)
    : QFrame(parent), _state(state), _picker(std::move(picker)) {
    setObjectName(QStringLiteral("scanScopeCard"));
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(0);
    col->addWidget(ui::label(tr("Scanning"), TextStyle::titleLarge, Tone::text, this));
    col->addSpacing(14);

    auto* crossRow = new QHBoxLayout;
    crossRow->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = tr("Scan other file systems too");
    const QString caption =
        tr("Off: folders on another disk, network share or mounted image are shown as \"other file "
           "system — not scanned\". Applies to the next scan.");
    texts->addWidget(ui::label(title, TextStyle::titleSmall, Tone::text, this));
    auto* captionLabel = ui::label(caption, TextStyle::bodySmall, Tone::muted, this);
    captionLabel->setWordWrap(true);
    texts->addWidget(captionLabel);
    crossRow->addLayout(texts, 1);
    _cross = new ToggleSwitch(this);
    _cross->setObjectName(QStringLiteral("crossFileSystemsSwitch"));
    // The visible title and caption are separate labels, so the switch carries the same words
    // itself for assistive tools.
    _cross->setText(title);
    _cross->setAccessibleName(title);
    _cross->setAccessibleDescription(caption);
    crossRow->addWidget(_cross, 0, Qt::AlignVCenter);
    col->addLayout(crossRow);
    // Listens to clicked, which setChecked() does not emit, so sync() can move the switch without
    // writing the value back to the state.
    connect(_cross, &ToggleSwitch::clicked, this,
            [this](bool on) { _state.setCrossFileSystems(on); });

    col->addSpacing(16);
    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);
    col->addSpacing(16);
    col->addWidget(ui::label(tr("Excluded folders"), TextStyle::titleSmall, Tone::text, this));
    auto* note = ui::label(tr("Scans never enter these folders. Add one here or with "
                              "\"Exclude from scans\" on a row of the size list."),
                           TextStyle::bodySmall, Tone::muted, this);
    note->setWordWrap(true);
    col->addWidget(note);
    col->addSpacing(8);
    _none = ui::label(tr("No folders excluded."), TextStyle::bodySmall, Tone::muted, this);
    col->addWidget(_none);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    col->addLayout(rows);
    // Needed by sync(), so it is made before the signal is connected and the first call runs.
    _rows = std::make_unique<RemovableRows>(this, rows);
    col->addSpacing(10);
    _add = ui::button(ui::ButtonKind::outlined, tr("Exclude a folder…"), IconName::folderOff, this);
    _add->setObjectName(QStringLiteral("excludeFolderButton"));
    col->addWidget(_add, 0, Qt::AlignLeft);
    connect(_add, &QPushButton::clicked, this, &ScanScopeCard::pickFolderToExclude);

    connect(&_state, &AppState::ownChanged, this, &ScanScopeCard::sync);
    sync();
}

// The pick runs detached and the folder arrives later. The callback captures the state, not the
// card, so adding the folder does not depend on the card still being there; the state has to
// outlive the pick.
void ScanScopeCard::pickFolderToExclude() {
    AppState* state = &_state;
    detach(pickFolderFor(this, state, state->scanRoot(), _picker,
                         [state](const std::string& path) { state->addExcludedFolder(path); }),
           "folder pick");
}

void ScanScopeCard::sync() {
    const ScanOptions& options = _state.scanOptions();
    if (_cross->isChecked() != options.crossFileSystems)
        _cross->setChecked(options.crossFileSystems);
    // Other state changes also lead here, and an unchanged list keeps its rows, so a focused
    // Remove button is not replaced for nothing. With nothing excluded, the first call returns
    // here and the "No folders excluded." label stays as it was made.
    if (options.excluded == _shown) return;
    _shown = options.excluded;
    std::vector<QString> texts;
    texts.reserve(_shown.size());
    for (const std::string& path : _shown) texts.push_back(shown(path));
    // The callback holds its own copy of the paths because _shown is overwritten by a later
    // sync(), while index i belongs to these rows. With "/a" and "/b" shown, the second button
    // removes "/b" whatever _shown holds by then.
    _rows->show(texts,
                [this, paths = _shown](std::size_t i) { _state.removeExcludedFolder(paths[i]); });
    _none->setVisible(_shown.empty());
}

}  // namespace vantorra
