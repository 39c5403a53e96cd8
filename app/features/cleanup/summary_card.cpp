/*
 * Shows the briefing's headline and body over the findings, plus notes on the duplicate budget,
 * the room taken on disk and the state of the disk. sync() reads the board and the scan session
 * again and refreshes the labels; setOpen() stores the fold state and calls it. The on-disk figure
 * takes a detour: _syncOnDisk() starts measureOnDisk(), whose result returns later through
 * showOnDisk(). _onDiskFor ties the two ends together, so a result is shown only for the briefing
 * that asked for it.
 */
#include "features/cleanup/summary_card.h"

#include "elements/finding_card.h"
#include "elements/layout.h"
#include "features/cleanup/clamped_label.h"
#include "services/scan/disk_freed.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/off_thread.h"
#include "util/text_util.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

namespace vantorra {

namespace detail {

SummaryCard::SummaryCard(FindingsBoard& board, ScanSession& scan, QWidget* parent)
    : QFrame(parent), _board(board), _scan(scan) {
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 12, 12);
    col->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* spark = new QLabel(this);
    icons::bind(spark, IconName::sparkles, Tone::accent, 18);
    row->addWidget(spark);
    _headline = new ElidedLabel(QString(), this);
    _headline->setElideMode(Qt::ElideRight);
    _headline->setTone(Tone::accent);
    _headline->setFont(AppTheme::current().font(TextStyle::titleSmall));
    row->addWidget(_headline, 1);
    auto* fold = new QToolButton(this);
    fold->setProperty("kind", QStringLiteral("icon"));
    fold->setCursor(Qt::PointingHandCursor);
    _fold = fold;
    row->addWidget(fold);
    col->addLayout(row);
    _onDisk = ui::label(QString(), TextStyle::bodyMedium, Tone::secondary, this);
    _onDisk->setVisible(false);
    col->addWidget(_onDisk);
    auto* body = new ClampedLabel(3, this);
    body->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    ui::setTone(body, Tone::secondary);
    _body = body;
    col->addWidget(_body);
    _budget = ui::label(tr("Duplicate scan hit its budget — the largest duplicates are shown."),
                        TextStyle::bodySmall, Tone::text, this);
    _budget->setStyleSheet(styles::textColor(tokens::warning.pick(false)));
    col->addWidget(_budget);
    _disk = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    col->addWidget(_disk);
    connect(_fold, &QAbstractButton::clicked, this, [this] { setOpen(!_open); });
    // Sets the fold button's icon and text and runs the first sync(), so the labels have to exist
    // by now.
    setOpen(true);
}

void SummaryCard::setOpen(bool open) {
    _open = open;
    const QString label = open ? tr("Hide summary") : tr("Show summary");
    _fold->setToolTip(label);
    _fold->setAccessibleName(label);
    icons::bind(_fold, open ? IconName::chevronDown : IconName::chevronRight, Tone::secondary, 18);
    sync();
}

void SummaryCard::sync() {
    const auto& briefing = _board.briefing();
    _headline->setText(briefing ? qs(briefing->headline) : QString());
    _headline->setAccessibleName(_headline->text());
    _syncOnDisk();
    // The cast holds because the constructor puts a ClampedLabel into _body.
    static_cast<ClampedLabel*>(_body)->setFullText(briefing ? qs(briefing->body) : QString());
    // Folding hides the body and the budget note; the headline, the on-disk line and the disk line
    // do not depend on _open.
    _body->setVisible(_open);
    _budget->setVisible(_open && _board.duplicatesTruncated());
    const auto disk = _scan.diskUsage();
    _disk->setVisible(disk.has_value());
    if (disk)
        _disk->setText(tr("Disk: %1 used of %2 (%3 free) · sizes are apparent")
                           .arg(qs(Format::bytes(disk->usedBytes)),
                                qs(Format::bytes(disk->totalBytes)),
                                qs(Format::bytes(disk->freeBytes))));
}

namespace {

// Every finding is one look-up in the index: off the interface thread, on a connection of its
// own, so a hundred thousand findings never hold the window.
QCoro::Task<> measureOnDisk(QPointer<SummaryCard> card, std::string db,
                            std::shared_ptr<const std::vector<Finding>> findings,
                            std::int64_t apparent, std::string key) {
    // The findings are shared, never changed: the worker reads their paths where they lie.
    auto work = runOffThread([db = std::move(db), findings = std::move(findings)] {
        // Stays empty when opening the store or the look-up throws; showOnDisk() then keeps the
        // line hidden.
        std::optional<std::int64_t> onDisk;
        try {
            std::vector<const std::string*> paths;
            paths.reserve(findings->size());
            // These pointers reach into the shared vector, which the lambda's own shared_ptr keeps
            // alive even if the board moves on to new findings.
            for (const auto& f : *findings) paths.push_back(&f.path);
            const std::unique_ptr<ScanStore> store = ScanStore::open(db);
            onDisk = DiskFreed(*store).of(paths);
        } catch (const std::exception&) {
        }
        return onDisk;
    });
    const std::optional<std::int64_t> onDisk = co_await std::move(work);
    // The card may have been destroyed during the wait.
    if (card) card->showOnDisk(key, apparent, onDisk);
}

}  // namespace

void SummaryCard::_syncOnDisk() {
    const auto& briefing = _board.briefing();
    const auto& findings = _board.sharedFindings();
    const auto& db = _scan.dbPath();
    if (!briefing || !findings || findings->empty() || !_scan.store() || !db) {
        // A cleared key also discards a measurement still under way: that one's key contains a
        // line break, so it never equals the empty string.
        _onDiskFor.clear();
        _onDisk->setVisible(false);
        return;
    }
    // Worked out once per briefing.
    const std::string key = briefing->headline + '\n' + std::to_string(findings->size());
    if (key == _onDiskFor) return;
    // Recorded before the work starts, so a sync() during the measurement returns above instead of
    // starting a second one.
    _onDiskFor = key;
    // Hides the figure of the previous briefing until the new one arrives.
    _onDisk->setVisible(false);
    std::int64_t apparent = 0;
    for (const auto& f : *findings) apparent += f.sizeBytes;
    detach(measureOnDisk(this, *db, findings, apparent, key), "on-disk measure");
}

void SummaryCard::showOnDisk(const std::string& key, std::int64_t apparent,
                             std::optional<std::int64_t> onDisk) {
    if (key != _onDiskFor) return;
    // Shown when the gap is more than a tenth of the apparent size, in either direction. With 1000
    // apparent, 1100 gives 100 * 10 = 1000 and stays hidden, while 1101 gives 1010 and shows.
    // Multiplying avoids a division by zero when the apparent size is 0.
    const bool differs = onDisk && std::llabs(*onDisk - apparent) * 10 > apparent;
    _onDisk->setVisible(differs);
    _onDisk->setText(differs ? tr("≈ %1 on disk").arg(qs(Format::bytes(*onDisk))) : QString());
    _onDisk->setAccessibleName(_onDisk->text());
}

}  // namespace detail

}  // namespace vantorra
