/*
 * Fills a page's column with one of three cards, chosen by the scan phase: an invitation to start,
 * live counters, or an error with a retry. ScanStateView listens to the scan session and the app
 * state; its sync builds the card that fits, retires the others and passes the refresh on. The
 * cards store no scan results, each reads the state again in its own sync. Their buttons only
 * start or cancel a scan and leave the change of card to those signals.
 */
#include "elements/scan_state.h"

#include "elements/layout.h"
#include "elements/mac_permission_notice.h"
#include "elements/progress.h"
#include "state/app_state.h"
#include "state/scan_session.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace vantorra {

namespace {

// A radar glyph in a soft accent tile, the way every scan card opens.
QFrame* radarTile(QWidget* parent, QLabel** glyphOut = nullptr) {
    auto* tile = new QFrame(parent);
    tile->setProperty("role", QStringLiteral("iconTile"));
    tile->setFixedSize(44, 44);
    auto* l = new QVBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new QLabel(tile);
    icons::bind(glyph, IconName::radar, Tone::accent, 24);
    l->addWidget(glyph, 0, Qt::AlignCenter);
    // Only the scanning card asks for the glyph, because it fades it; the idle card leaves the
    // pointer null and just places the tile.
    if (glyphOut) *glyphOut = glyph;
    return tile;
}

}  // namespace

namespace detail {

// ---- IdleView

IdleView::IdleView(AppState& state, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* card = ui::card(this);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(28, 28, 28, 24);
    c->setSpacing(0);
    c->addWidget(radarTile(card), 0, Qt::AlignLeft);
    c->addSpacing(16);
    auto* titleLabel = ui::label(title, TextStyle::displaySmall, Tone::text, card);
    titleLabel->setWordWrap(true);
    c->addWidget(titleLabel);
    c->addSpacing(6);
    auto* subtitleLabel = ui::label(subtitle, TextStyle::bodyMedium, Tone::muted, card);
    subtitleLabel->setWordWrap(true);
    c->addWidget(subtitleLabel);
    c->addSpacing(20);

    auto* note = new QFrame(card);
    note->setProperty("role", QStringLiteral("note"));
    auto* n = new QHBoxLayout(note);
    n->setContentsMargins(12, 10, 12, 10);
    n->setSpacing(10);
    auto* arrow = new QLabel(note);
    icons::bind(arrow, IconName::arrowUpward, Tone::accent, 16);
    n->addWidget(arrow, 0, Qt::AlignTop);
    auto* noteTexts = new QVBoxLayout;
    noteTexts->setSpacing(2);
    auto* noteLead = ui::label(tr("Choose a folder and press Scan in the bar above."),
                               TextStyle::bodySmall, Tone::secondary, note);
    noteLead->setWordWrap(true);
    auto* currentRow = new QHBoxLayout;
    currentRow->setSpacing(4);
    auto* currentLead = ui::label(tr("Current:"), TextStyle::bodySmall, Tone::muted, note);
    // Starts empty and is filled by sync, which also rewrites it when the chosen folder changes
    // while the card is up.
    _current = new ElidedLabel(QString(), note);
    _current->setFont(AppTheme::current().font(TextStyle::labelMedium));
    _current->setTone(Tone::secondary);
    currentRow->addWidget(currentLead);
    currentRow->addWidget(_current, 1);
    noteTexts->addWidget(noteLead);
    noteTexts->addLayout(currentRow);
    n->addLayout(noteTexts, 1);
    c->addWidget(note);
    c->addSpacing(20);

    auto* scan = ui::button(ui::ButtonKind::filled, tr("Scan this folder"), IconName::radar, card);
    c->addWidget(scan, 0, Qt::AlignLeft);
    col->addWidget(card);

    auto* safety = new QHBoxLayout;
    safety->setContentsMargins(4, 0, 4, 0);
    safety->setSpacing(10);
    auto* shield = new QLabel(this);
    icons::bind(shield, IconName::shield, Tone::accent, 18);
    auto* safetyText = ui::label(tr("Symlinks are never followed and system paths are protected. "
                                    "Every removal is re-checked by the Safety Engine."),
                                 TextStyle::bodySmall, Tone::muted, this);
    safetyText->setObjectName(QStringLiteral("safetyNote"));
    safetyText->setWordWrap(true);
    safety->addWidget(shield, 0, Qt::AlignTop);
    safety->addWidget(safetyText, 1);
    col->addLayout(safety);

    // Asked once, while the card is built. sync does not look again, so a different answer shows
    // only when a new idle card is made.
    if (MacPermissionNotice::appliesHere()) {
        col->addWidget(new MacPermissionNotice(MacPermissions(), this));
    }

    // The task is started on the state, not on this card, and nothing here waits for it. That
    // matters because the card is retired once the phase turns to scanning.
    connect(scan, &QPushButton::clicked, this, [this] { detach(_state.startScan(), "scan"); });
    sync();
}

void IdleView::sync() {
    _current->setText(qs(_state.scanRoot()));
}

// ---- ScanningView

ScanningView::ScanningView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* card = ui::card(this);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(28, 24, 28, 24);
    c->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    QLabel* glyph = nullptr;
    QFrame* tile = radarTile(card, &glyph);
    // The effect sits on the glyph alone, so the tile behind it keeps its full colour while the
    // glyph pulses.
    auto* fade = new QGraphicsOpacityEffect(glyph);
    glyph->setGraphicsEffect(fade);
    _pulse = new QPropertyAnimation(fade, "opacity", this);
    _pulse->setDuration(2800);  // 1.4 s out, 1.4 s back
    // The first and last values are equal, so the endless loop has no jump: 0.45 at the start, 1.0
    // after 1.4 s, 0.45 again at 2.8 s.
    _pulse->setKeyValueAt(0.0, 0.45);
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setKeyValueAt(1.0, 0.45);
    _pulse->setLoopCount(-1);
    head->addWidget(tile);
    auto* title = ui::label(tr("Scanning…"), TextStyle::titleLarge, Tone::text, card);
    head->addWidget(title, 1);
    _elapsed = ui::label(QString(), TextStyle::titleMedium, Tone::muted, card);
    _elapsed->setObjectName(QStringLiteral("scanElapsed"));
    head->addWidget(_elapsed);
    c->addLayout(head);
    c->addSpacing(20);

    c->addWidget(new IndeterminateBar(card));
    c->addSpacing(22);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    const QString names[4] = {tr("files"), tr("folders"), tr("measured"), tr("throughput")};
    // The index ties three places together: the caption in names, the label in _values and the
    // number sync writes there. Reordering one of them alone would put a figure under the wrong
    // caption.
    for (int i = 0; i < 4; ++i) {
        auto* block = new QWidget(card);
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(2);
        _values[i] = ui::label(QString(), TextStyle::displaySmall,
                               i == 0 ? Tone::accent : Tone::text, block);
        auto* name = ui::label(names[i], TextStyle::labelMedium, Tone::muted, block);
        b->addWidget(_values[i]);
        b->addWidget(name);
        stats->addWidget(block, 1);
        // The whole block is kept, not just its number, so that sync can hide figure and caption
        // together while there is no rate.
        if (i == 3) _throughputBlock = block;
    }
    c->addLayout(stats);
    c->addSpacing(18);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    auto* folder = new QLabel(card);
    icons::bind(folder, IconName::folder, Tone::muted, 14);
    _path = new ElidedLabel(QString(), card);
    _path->setObjectName(QStringLiteral("scanCurrentPath"));
    _path->setFont(AppTheme::current().font(TextStyle::bodySmall));
    _path->setTone(Tone::muted);
    pathRow->addWidget(folder);
    pathRow->addWidget(_path, 1);
    c->addLayout(pathRow);
    col->addWidget(card);

    auto* cancel = ui::button(ui::ButtonKind::outlined, tr("Cancel"), IconName::stop, this);
    col->addWidget(cancel, 0, Qt::AlignHCenter);
    // Cancelling only tells the session. This card stays until the phase changes and
    // ScanStateView::sync retires it.
    connect(cancel, &QPushButton::clicked, this, [this] { _state.scan().cancel(); });
    // The elapsed time moves every second, also while no progress message arrives.
    _clock = new QTimer(this);
    _clock->setInterval(1000);
    connect(_clock, &QTimer::timeout, this, &ScanningView::sync);
    // Has to come after the widgets above, since it writes to the labels, the throughput block and
    // the path.
    sync();
}

// The pulse and the clock are only set up in the constructor; they start here, so a card that is
// not on screen costs no ticks or repaints.
void ScanningView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _pulse->start();
    _clock->start();
}

// Retiring a visible card hides it first, so this also stops both timers while the card waits for
// its deletion.
void ScanningView::hideEvent(QHideEvent* event) {
    _pulse->stop();
    _clock->stop();
    QWidget::hideEvent(event);
}

std::optional<long long> ScanningView::throughput(
    long long files, std::optional<std::chrono::milliseconds> elapsed) {
    const double seconds = elapsed ? static_cast<double>(elapsed->count()) / 1000.0 : 0.0;
    // The first moments would give wild figures: 50 files in 10 ms would read as 5000 a second. At
    // 0.4 s or less there is no rate, and an unknown time counts as 0, so the division never meets
    // zero. Later, 1200 files in 1500 ms give 800.
    if (!(seconds > 0.4)) return std::nullopt;
    return std::llround(static_cast<double>(files) / seconds);
}

void ScanningView::sync() {
    // Before the first progress message there is no value: the counters then show zero and the
    // path line shows the scan root.
    const auto& progress = _state.scan().progress();
    const std::int64_t files = progress ? progress->files : 0;
    const std::int64_t dirs = progress ? progress->dirs : 0;
    const std::int64_t bytes = progress ? progress->bytes : 0;
    // Read once, so the clock and the rate below describe the same moment.
    const auto elapsed = _state.scan().elapsed();
    _elapsed->setText(qs(
        Format::duration(elapsed ? std::chrono::duration_cast<std::chrono::microseconds>(*elapsed)
                                 : std::chrono::microseconds(0))));
    _values[0]->setText(qs(Format::count(files)));
    _values[1]->setText(qs(Format::count(dirs)));
    _values[2]->setText(qs(Format::bytes(bytes)));
    const auto rate = throughput(files, elapsed);
    // While there is no rate the block is hidden and its label keeps the old text, which nobody
    // sees until a new figure replaces it.
    _throughputBlock->setVisible(rate.has_value());
    if (rate) _values[3]->setText(qs(Format::count(*rate)) + QStringLiteral("/s"));
    _path->setText(progress ? qs(progress->currentPath) : qs(_state.scanRoot()));
}

// ---- ErrorView

ErrorView::ErrorView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 24, 0, 0);
    auto* retry = ui::button(ui::ButtonKind::filled, tr("Try again"), IconName::refresh);
    _empty = new EmptyState(IconName::error, tr("Scan could not complete"), QString(), retry, this);
    col->addWidget(_empty, 0, Qt::AlignHCenter);
    connect(retry, &QPushButton::clicked, this, [this] { detach(_state.startScan(), "scan"); });
    sync();
}

void ErrorView::sync() {
    const auto& error = _state.scan().scanError();
    // A missing error and an empty one both get the fallback, so the card never appears without an
    // explanation.
    _empty->setMessage(error && !error->isEmpty() ? *error : tr("Unknown error."));
}

}  // namespace detail

// ---- ScanStateView

ScanStateView::ScanStateView(AppState& state, const QString& idleTitle, const QString& idleSubtitle,
                             QWidget* parent)
    : QWidget(parent), _state(state), _idleTitle(idleTitle), _idleSubtitle(idleSubtitle) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Sets _column through the pointer. sync adds cards to that layout, so this must run before
    // the first sync below.
    outer->addWidget(ui::centeredScroll(640, &_column, this));
    // Both signals are needed because the cards draw on both objects: phase, counters and error
    // come from the session, the scan root from the app state.
    connect(&_state.scan(), &ScanSession::changed, this, &ScanStateView::sync);
    connect(&_state, &AppState::ownChanged, this, &ScanStateView::sync);
    sync();
}

void ScanStateView::sync() {
    const ScanPhase phase = _state.scan().phase();
    // Retire a view that no longer fits. Later, not now: the call may come from its own button.
    auto retire = [](auto& ptr) {
        if (!ptr) return;
        // Deletion waits for the event loop, so without hiding, the old card would stand beside
        // the new one until then.
        ptr->hide();
        ptr->deleteLater();
        // Cleared at once, so the next sync builds a new card instead of reusing one that is about
        // to be deleted.
        ptr = nullptr;
    };
    if (phase == ScanPhase::scanning) {
        retire(_idle);
        retire(_error);
        // An existing card is kept while the phase stays the same. Building a new one on every
        // signal would restart the pulse each time.
        if (!_scanning) {
            _scanning = new detail::ScanningView(_state);
            _column->addWidget(_scanning);
        }
        // Needed for a kept card. A new one has already synced in its constructor, and the repeat
        // merely writes current values again.
        _scanning->sync();
    } else if (phase == ScanPhase::error) {
        retire(_idle);
        retire(_scanning);
        if (!_error) {
            _error = new detail::ErrorView(_state);
            _column->addWidget(_error);
        }
        _error->sync();
    } else {
        // Any phase other than scanning or error ends here, so the idle card is the fallback.
        // After each pass exactly one of the three pointers is set.
        retire(_scanning);
        retire(_error);
        if (!_idle) {
            _idle = new detail::IdleView(_state, _idleTitle, _idleSubtitle);
            _column->addWidget(_idle);
        }
        _idle->sync();
    }
}

}  // namespace vantorra
