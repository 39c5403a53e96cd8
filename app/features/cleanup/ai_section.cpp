/*
 * Shows the copilot's state in one framed box and passes clicks on to the application state.
 * `sync()` redraws everything from that state and is the one place that starts or ends the busy
 * effects. During a request a one-second timer calls `sync()` again to advance the seconds, while
 * an animation turns the icon on the ask button. The box does not listen for state changes itself,
 * so its owner must call `sync()` when a request starts, ends or is cleared.
 */
#include "features/cleanup/ai_section.h"

#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/layout.h"
#include "features/cleanup/capped_scroll.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/text_util.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantorra {

namespace detail {

AiSection::AiSection(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setObjectName(QStringLiteral("aiSection"));
    const QColor blue = tokens::aiBlue.pick(false);
    setStyleSheet(styles::tintedFrame(QStringLiteral("QFrame#aiSection"), blue, 0.08, 0.35, 12));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _icon = ui::iconLabel(IconName::robot, blue, 20, this);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _status = ui::label(QString(), TextStyle::bodyMedium, Tone::secondary, this);
    _status->setWordWrap(true);
    _status->setTextFormat(Qt::PlainText);  // may hold the provider's own words
    row->addWidget(_status, 1);
    _dismiss = ui::button(ui::ButtonKind::text, tr("Dismiss"), IconName::close, this);
    row->addWidget(_dismiss, 0, Qt::AlignVCenter);
    _ask = ui::button(ui::ButtonKind::filled, tr("Ask AI copilot"), IconName::sparkles, this);
    row->addWidget(_ask, 0, Qt::AlignVCenter);
    col->addLayout(row);

    _resultBlock = new QWidget(this);
    auto* rcol = new QVBoxLayout(_resultBlock);
    // The left margin of 30 is the icon size of 20 plus the row spacing of 10, which lines the
    // summary up with the status text.
    rcol->setContentsMargins(30, 0, 0, 0);
    rcol->setSpacing(4);
    _summary = ui::label(QString(), TextStyle::bodyMedium, Tone::text, _resultBlock);
    _summary->setWordWrap(true);
    _summary->setTextFormat(Qt::PlainText);  // the provider's text, never markup
    rcol->addWidget(_summary);
    _detailsToggle = ui::button(ui::ButtonKind::text, tr("Hide details"), _resultBlock);
    rcol->addWidget(_detailsToggle, 0, Qt::AlignLeft);
    // The cap of 180 is given twice, here for the size hint and below as the maximum height;
    // change both together.
    _detailsArea = new CappedScroll(180, _resultBlock);
    _detailsArea->setWidgetResizable(true);
    _detailsArea->setFrameShape(QFrame::NoFrame);
    _detailsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detailsArea->setMaximumHeight(180);
    _detailsArea->setStyleSheet(styles::seeThrough(QStringLiteral("QScrollArea")));
    rcol->addWidget(_detailsArea);
    col->addWidget(_resultBlock);

    // One turn takes 900 ms, so the angle reaches 90 after 225 ms. A loop count of -1 repeats it
    // until `sync()` stops it.
    _spin = new QVariantAnimation(this);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _updateSpinner(v.toReal()); });

    connect(_dismiss, &QPushButton::clicked, this, [this] { _state.clearAiAdvice(); });
    connect(_ask, &QPushButton::clicked, this, [this] {
        // Covers a click that arrives after a request has begun but before `sync()` has disabled
        // the button.
        if (!_state.ai().busy()) _state.runAiAdvice();
    });
    connect(_detailsToggle, &QPushButton::clicked, this, [this] {
        _showDetails = !_showDetails;
        sync();
    });
    // Runs after all widgets and the animation exist, because `sync()` uses them without null
    // checks.
    sync();
}

AiSection::~AiSection() {
    // The timer is a child and is deleted with the box; stopping it first means no tick can call
    // `sync()` during teardown.
    if (_ticker) _ticker->stop();
}

// `_ticking` remembers the busy state seen last, so work happens just on a change. Repeated calls
// during one request leave `_startedAtMs` alone; resetting it would hold the seconds count near
// zero.
void AiSection::_syncTicker() {
    const bool busy = _state.ai().busy();
    if (busy && !_ticking) {
        _ticking = true;
        _startedAtMs = QDateTime::currentMSecsSinceEpoch();
        delete _ticker;
        _ticker = new QTimer(this);
        _ticker->setInterval(1000);
        connect(_ticker, &QTimer::timeout, this, [this] {
            // Ticks can be skipped while hidden because the seconds are computed from the start
            // time, not counted per tick.
            if (isVisible()) sync();
        });
        _ticker->start();
    } else if (!busy && _ticking) {
        _ticking = false;
        delete _ticker;
        _ticker = nullptr;
    }
}

// Busy outranks an error, so a retry shows its progress even if an earlier error is still held.
// With neither, the invitation to ask is returned.
QString AiSection::_statusText() const {
    if (_state.ai().busy()) {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() - _startedAtMs;
        // Rounds to the nearest second: 1400 ms reads as 1 and 1600 ms as 2. `_startedAtMs` has to
        // be set already, which is why `sync()` calls `_syncTicker()` first.
        const auto s = static_cast<qint64>(std::llround(static_cast<double>(ms) / 1000.0));
        return tr("AI is thinking… %1s · metadata only, never file contents. This can take "
                  "~10-20s.")
            .arg(s);
    }
    if (_state.ai().error()) return coreText(*_state.ai().error());
    return tr(
        "Get an AI ranking, briefing and extra review-only suggestions — each re-checked by the "
        "Safety Engine.");
}

// Called for every animation step; after the spin stops, `sync()` binds the regular icon over the
// last frame.
void AiSection::_updateSpinner(qreal angle) {
    _ask->setIcon(cardpaint::spinnerIcon(angle));
}

void AiSection::sync() {
    _syncTicker();
    const bool busy = _state.ai().busy();
    const auto& result = _state.ai().result();
    _status->setText(_statusText());
    _status->setAccessibleName(_status->text());
    const bool failed = !busy && _state.ai().error().has_value();
    _status->setStyleSheet(failed ? styles::textColor(tokens::error.pick(false)) : QString());
    // A result can be held while a new request runs. It then stays on display and just the button
    // that would clear it is hidden.
    _dismiss->setVisible(result.has_value() && !busy);
    const QString askText = result ? tr("Refresh AI") : tr("Ask AI copilot");
    if (_ask->text() != askText) _ask->setText(askText);
    _ask->setAccessibleName(askText);
    _ask->setEnabled(!busy);
    if (busy) {
        // The ticker brings control here each second; the test keeps the style and the animation
        // from being applied again during the same request.
        if (_spin->state() != QAbstractAnimation::Running) {
            // Keeps the filled look while disabled, so the white spinner stays visible.
            _ask->setStyleSheet(styles::busyFilledButton(AppTheme::current()));
            _spin->start();
        }
    } else {
        if (_spin->state() == QAbstractAnimation::Running) {
            _spin->stop();
            // Drops the busy style so that the button's normal look applies again, including its
            // disabled state.
            _ask->setStyleSheet(QString());
        }
        icons::bind(_ask, result ? IconName::refresh : IconName::sparkles, Tone::onPrimary, 18);
    }
    _resultBlock->setVisible(result.has_value());
    if (result) {
        _summary->setText(qs(result->summary));
        // A summary made of blanks alone counts as empty, so it leaves no gap above the toggle.
        _summary->setVisible(!QString::fromStdString(result->summary).trimmed().isEmpty());
        _detailsToggle->setText(_showDetails ? tr("Hide details") : tr("Show AI details"));
        _detailsToggle->setAccessibleName(_detailsToggle->text());
        icons::bind(_detailsToggle, _showDetails ? IconName::chevronDown : IconName::chevronRight,
                    Tone::accent, 18);
        // Runs even when the details are collapsed, so opening them shows the current result.
        _rebuildDetails();
        _detailsArea->setVisible(_showDetails);
    }
}

void AiSection::_rebuildDetails() {
    const auto& result = _state.ai().result();
    if (!result) return;
    // The details follow the result; rebuild only when it changed.
    std::string key = result->summary;
    // Summary "A" with two ranked, no added and one blocked entry starts the key as "A|2|0|1". The
    // ids, reasons and paths appended next tell apart results whose counts agree.
    key += '|' + std::to_string(result->ranked.size()) + '|' +
           std::to_string(result->added.size()) + '|' + std::to_string(result->blocked.size());
    for (const auto& r : result->ranked)
        key += r.finding.id + (r.reason ? *r.reason : std::string()) + ';';
    for (const auto& b : result->blocked) key += b.path + b.reason + ';';
    for (const auto& a : result->added) key += a.id + ';';
    // Without this return the ticker's `sync()` would rebuild the block every second while an
    // earlier result is shown during a request.
    if (_details && key == _detailsKey) return;
    _detailsKey = key;

    auto* details = new QWidget;
    // The name lets the style sheet select this widget alone and not the labels inside it.
    details->setObjectName(QStringLiteral("aiDetails"));
    details->setStyleSheet(styles::seeThrough(QStringLiteral("QWidget#aiDetails")));
    auto* col = new QVBoxLayout(details);
    col->setContentsMargins(0, 0, 6, 0);
    col->setSpacing(4);
    int shown = 0;
    for (const auto& r : result->ranked) {
        // The limit counts lines shown, not entries visited. With eight ranked entries of which
        // the first and third have no reason, entries 2, 4, 5, 6 and 7 appear.
        if (shown == 5) break;
        if (!r.reason || QString::fromStdString(*r.reason).trimmed().isEmpty()) continue;
        ++shown;
        // All three values go into a single `arg` call. Chained calls would treat a "%2" inside a
        // name or reason as a placeholder.
        auto* line =
            ui::label(QStringLiteral("%1 %2 — %3")
                          .arg(qs(riskTierMark(r.finding.tier)), qs(r.finding.name), qs(*r.reason)),
                      TextStyle::bodySmall, Tone::secondary, details);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("aiDetailLine"));
        col->addWidget(line);
    }
    if (!result->added.empty()) {
        const auto n = result->added.size();
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(ui::iconLabel(IconName::plus, tokens::accentStrong.pick(false), 16, details),
                       0, Qt::AlignTop);
        // For one suggestion the text reads "1 AI-suggested item added below", for three "3
        // AI-suggested items".
        auto* line =
            ui::label(tr("%1 AI-suggested %2 added below, badged \"Suggested by AI · review\" — "
                         "never pre-selected.")
                          .arg(n)
                          .arg(n == 1 ? tr("item") : tr("items")),
                      TextStyle::bodySmall, Tone::text, details);
        line->setStyleSheet(styles::textColor(tokens::accentStrong.pick(false)));
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("aiDetailLine"));
        row->addWidget(line, 1);
        col->addLayout(row);
    }
    if (result->hasBlocked()) {
        const QColor amber = tokens::warning.pick(false);
        auto* box = new QFrame(details);
        box->setObjectName(QStringLiteral("aiBlocked"));
        box->setStyleSheet(
            styles::tintedFrame(QStringLiteral("QFrame#aiBlocked"), amber, 0.06, 0.55, 8));
        auto* bcol = new QVBoxLayout(box);
        bcol->setContentsMargins(10, 8, 10, 8);
        bcol->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(ui::iconLabel(IconName::shield, amber, 16, box));
        auto* title =
            ui::label(tr("Blocked AI suggestions"), TextStyle::labelMedium, Tone::text, box);
        title->setStyleSheet(styles::textColor(amber));
        head->addWidget(title, 1);
        bcol->addLayout(head);
        for (const auto& b : result->blocked) {
            auto* line = ui::label(tr("Suggested %1 — blocked: %2.").arg(qs(b.path), qs(b.reason)),
                                   TextStyle::bodySmall, Tone::secondary, box);
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            line->setObjectName(QStringLiteral("aiDetailLine"));
            bcol->addWidget(line);
        }
        col->addWidget(box);
    }
    // Takes up spare height, so the lines stay at the top when the area is taller than they are.
    col->addStretch(1);
    _detailsArea->setWidget(details);  // deletes the previous block
    // The earlier pointer was just invalidated, so it has to be replaced before the next check of
    // `_details`.
    _details = details;
    // The new block may be taller or shorter, and `CappedScroll` derives its size hint from it, so
    // the layout has to ask again.
    _detailsArea->updateGeometry();
}

}  // namespace detail

}  // namespace vantorra
