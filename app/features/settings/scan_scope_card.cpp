#include "features/settings/scan_scope_card.h"

#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "elements/toggle_switch.h"
#include "platform/folder_picker.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "util/guarded_zone.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vantorra {
namespace {

QString shown(const std::string& path) {
    return QString::fromStdString(path);
}

// A free coroutine holding weak pointers: card and state may go away while the dialog is open.
QCoro::Task<> pickExcluded(QPointer<ScanScopeCard> card, QPointer<AppState> state) {
    if (!state) co_return;
    const std::string start = state->scanRoot();
    std::optional<std::string> chosen;
    QString failure;
    try {
        auto picker = PlatformServices::folderPicker();
        if (!picker) throw std::runtime_error("no folder picker is available");
        chosen = co_await picker->pickFolder(start);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!failure.isEmpty()) {
        if (card && card->isVisible())
            SnackBar::show(card,
                           QStringLiteral("Could not open the folder picker: %1").arg(failure));
        co_return;
    }
    if (chosen && state) state->addExcludedFolder(*chosen);
}

}  // namespace

ScanScopeCard::ScanScopeCard(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setObjectName(QStringLiteral("scanScopeCard"));
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(0);
    col->addWidget(ui::label(QStringLiteral("Scanning"), TextStyle::titleLarge, Tone::text, this));
    col->addSpacing(14);

    auto* crossRow = new QHBoxLayout;
    crossRow->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = QStringLiteral("Scan other file systems too");
    const QString caption = QStringLiteral(
        "Off: folders on another disk, network share or mounted image are shown as \"other file "
        "system — not scanned\". Applies to the next scan.");
    texts->addWidget(ui::label(title, TextStyle::titleSmall, Tone::text, this));
    auto* captionLabel = ui::label(caption, TextStyle::bodySmall, Tone::muted, this);
    captionLabel->setWordWrap(true);
    texts->addWidget(captionLabel);
    crossRow->addLayout(texts, 1);
    _cross = new ToggleSwitch(this);
    _cross->setObjectName(QStringLiteral("crossFileSystemsSwitch"));
    _cross->setText(title);
    _cross->setAccessibleName(title);
    _cross->setAccessibleDescription(caption);
    crossRow->addWidget(_cross, 0, Qt::AlignVCenter);
    col->addLayout(crossRow);
    connect(_cross, &ToggleSwitch::clicked, this,
            [this](bool on) { _state.setCrossFileSystems(on); });

    col->addSpacing(16);
    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);
    col->addSpacing(16);
    col->addWidget(
        ui::label(QStringLiteral("Excluded folders"), TextStyle::titleSmall, Tone::text, this));
    auto* note = ui::label(QStringLiteral("Scans never enter these folders. Add one here or with "
                                          "\"Exclude from scans\" on a row of the size list."),
                           TextStyle::bodySmall, Tone::muted, this);
    note->setWordWrap(true);
    col->addWidget(note);
    col->addSpacing(8);
    _none =
        ui::label(QStringLiteral("No folders excluded."), TextStyle::bodySmall, Tone::muted, this);
    col->addWidget(_none);
    _rows = new QVBoxLayout;
    _rows->setSpacing(4);
    col->addLayout(_rows);
    col->addSpacing(10);
    _add = ui::button(ui::ButtonKind::outlined, QStringLiteral("Exclude a folder…"),
                      IconName::folderOff, this);
    _add->setObjectName(QStringLiteral("excludeFolderButton"));
    col->addWidget(_add, 0, Qt::AlignLeft);
    connect(_add, &QPushButton::clicked, this, &ScanScopeCard::pickFolderToExclude);

    connect(&_state, &AppState::changed, this, &ScanScopeCard::sync);
    sync();
}

void ScanScopeCard::pickFolderToExclude() {
    GuardedZone::run(pickExcluded(this, &_state));
}

void ScanScopeCard::sync() {
    const ScanOptions& options = _state.scanOptions();
    if (_cross->isChecked() != options.crossFileSystems)
        _cross->setChecked(options.crossFileSystems);
    if (options.excluded == _shown) return;
    _shown = options.excluded;
    // Later: the rows go while one of their buttons may still be delivering its click.
    for (auto& [label, button] : _rowWidgets) {
        for (QWidget* w :
             {static_cast<QWidget*>(label.data()), static_cast<QWidget*>(button.data())}) {
            if (!w) continue;
            w->hide();
            w->deleteLater();
        }
    }
    _rowWidgets.clear();
    while (QLayoutItem* item = _rows->takeAt(0)) delete item;
    for (const std::string& path : _shown) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* label = ui::label(shown(path), TextStyle::bodyMedium, Tone::text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto* remove = ui::button(ui::ButtonKind::text, QStringLiteral("Remove"), this);
        remove->setAccessibleName(QStringLiteral("Remove ") + shown(path));
        connect(remove, &QPushButton::clicked, this,
                [this, path] { _state.removeExcludedFolder(path); });
        row->addWidget(label, 1);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        _rows->addLayout(row);
        _rowWidgets.emplace_back(label, remove);
    }
    _none->setVisible(_shown.empty());
}

std::vector<QPushButton*> ScanScopeCard::removeButtons() const {
    std::vector<QPushButton*> out;
    for (const auto& entry : _rowWidgets) out.push_back(entry.second.data());
    return out;
}

std::vector<QString> ScanScopeCard::shownFolders() const {
    std::vector<QString> out;
    for (const auto& entry : _rowWidgets) out.push_back(entry.first->text());
    return out;
}

}  // namespace vantorra
