#include "features/cleanup/cleanup_page.h"

#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/layout.h"
#include "elements/on_disk_note.h"
#include "elements/progress.h"
#include "elements/read_only_paths.h"
#include "elements/removal_actions.h"
#include "elements/scan_state.h"
#include "features/cleanup/findings_list.h"
#include "features/cleanup/preview_dialog.h"
#include "features/settings/keep_list_card.h"
#include "services/scan/disk_freed.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/off_thread.h"
#include "util/text_util.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

namespace vantorra {

namespace {

QString cssColor(const QColor& c) {
    return c.name(QColor::HexArgb);
}

QString tinted(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(alpha * 255));
}

QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(icons::pixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

// A label that shows at most `lines` lines of its text and ends the last one with an ellipsis.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(int lines, QWidget* parent) : QLabel(parent), _lines(lines) { setWordWrap(false); }
    void setFullText(const QString& text) {
        if (text == _full) return;
        _full = text;
        setToolTip(text);
        _relayout();
    }
    QString fullText() const { return _full; }
    // As tall as the lines laid out, so a narrow window cannot squeeze them into one another.
    QSize minimumSizeHint() const override { return {60, _height()}; }
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), _height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        _relayout();
    }

private:
    int _height() const {
        return fontMetrics().lineSpacing() *
                   static_cast<int>(qMax<qsizetype>(1, text().count(u'\n') + 1)) +
               contentsMargins().top() + contentsMargins().bottom();
    }
    void _relayout() {
        const int w = qMax(60, width());
        const QFontMetrics fm = fontMetrics();
        QStringList out;
        QString rest = _full.simplified();
        for (int line = 0; line < _lines && !rest.isEmpty(); ++line) {
            if (line == _lines - 1 || fm.horizontalAdvance(rest) <= w) {
                out << fm.elidedText(rest, Qt::ElideRight, w);
                break;
            }
            // Longest prefix ending at a space that fits.
            int cut = rest.size();
            while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > w) {
                const int space = rest.lastIndexOf(u' ', cut - 1);
                cut = space > 0 ? space : cut - 1;
            }
            if (cut <= 0) cut = 1;
            out << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        const QString joined = out.join(u'\n');
        if (joined != text()) {
            setText(joined);
            updateGeometry();
        }
    }
    int _lines;
    QString _full;
};

// A scroll area exactly as tall as its content, up to a cap.
class CappedScroll : public QScrollArea {
public:
    CappedScroll(int cap, QWidget* parent) : QScrollArea(parent), _cap(cap) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QWidget* w = widget();
        if (!w) return {0, 0};
        const int width = qMax(100, viewport()->width());
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        return {QScrollArea::sizeHint().width(), qMin(_cap, h + 2)};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        const int before = sizeHint().height();
        QScrollArea::resizeEvent(e);
        if (sizeHint().height() != before) updateGeometry();
    }

private:
    int _cap;
};

}  // namespace

namespace detail {

// ---- DetectPrompt

DetectPrompt::DetectPrompt(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setProperty("role", QStringLiteral("card"));
    setMaximumWidth(560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 22);
    col->setSpacing(10);
    auto* title =
        ui::label(tr("Find reclaimable clutter"), TextStyle::titleLarge, Tone::text, this);
    col->addWidget(title);
    auto* text = ui::label(tr("Vantorra looks for app & browser caches, "
                              "package-manager caches, dev build artifacts, trash, "
                              "temp files, old large downloads and duplicates — each "
                              "checked against the safety engine "
                              "before it is ever shown."),
                           TextStyle::bodyMedium, Tone::muted, this);
    text->setWordWrap(true);
    col->addWidget(text);
    col->addSpacing(6);
    _duplicates = new ToggleSwitch(tr("Detect duplicate files (content-hashed)"), this);
    _venv = new ToggleSwitch(tr("Include Python virtualenvs (.venv) as artifacts"), this);
    col->addWidget(_duplicates);
    col->addWidget(_venv);
    col->addSpacing(8);
    _detect = ui::button(ui::ButtonKind::filled, tr("Detect clutter"), IconName::sparkles, this);
    col->addWidget(_detect, 0, Qt::AlignLeft);
    connect(_duplicates, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != _state.detectDuplicates()) _state.setDetectDuplicates(on);
    });
    connect(_venv, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != _state.includeVenv()) _state.setIncludeVenv(on);
    });
    connect(_detect, &QPushButton::clicked, this, [this] { _state.runCleanupScan(); });
    sync();
}

void DetectPrompt::sync() {
    const QSignalBlocker a(_duplicates), b(_venv);
    _duplicates->setChecked(_state.detectDuplicates());
    _venv->setChecked(_state.includeVenv());
    _detect->setEnabled(!_state.detecting() && !_state.removing());
}

// ---- DetectingView

DetectingView::DetectingView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setMaximumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 48, 0, 24);
    col->setSpacing(14);
    col->addWidget(new Spinner(36, this), 0, Qt::AlignHCenter);
    _title = ui::label(QString(), TextStyle::titleLarge, Tone::text, this);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    col->addWidget(_title);
    _progressBlock = new QWidget(this);
    auto* pcol = new QVBoxLayout(_progressBlock);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->setSpacing(6);
    auto* bar = new QProgressBar(_progressBlock);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedSize(240, 6);
    auto style = [bar] {
        const AppTheme& t = AppTheme::current();
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                           "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                .arg(cssColor(t.line), cssColor(t.primary)));
    };
    style();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, bar, style);
    _bar = bar;
    pcol->addWidget(bar, 0, Qt::AlignHCenter);
    _counts = ui::label(QString(), TextStyle::bodySmall, Tone::muted, _progressBlock);
    _counts->setAlignment(Qt::AlignHCenter);
    pcol->addWidget(_counts);
    col->addWidget(_progressBlock);
    auto* note = ui::label(tr("Running over the scanned index — your files are untouched."),
                           TextStyle::bodySmall, Tone::muted, this);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    col->addWidget(note);
    sync();
}

void DetectingView::sync() {
    const auto& progress = _state.detectProgress();
    const bool duplicates = progress && progress->phase == "duplicates";
    _title->setText(duplicates ? tr("Checking for duplicate files…")
                               : tr("Detecting caches, artifacts and duplicates…"));
    const bool determinate = duplicates && progress->total && *progress->total >= 1;
    _progressBlock->setVisible(determinate);
    if (determinate) {
        const std::int64_t total = *progress->total;
        _fraction =
            qBound(0.0, static_cast<double>(progress->done) / static_cast<double>(total), 1.0);
        static_cast<QProgressBar*>(_bar)->setValue(static_cast<int>(std::lround(_fraction * 1000)));
        _counts->setText(tr("%1 / %2 size groups").arg(progress->done).arg(total));
    } else {
        _fraction = 0;
    }
}

QString DetectingView::titleText() const {
    return _title->text();
}
QString DetectingView::progressText() const {
    return _counts->text();
}

// ---- SummaryCard

SummaryCard::SummaryCard(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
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
    _budget->setStyleSheet(QStringLiteral("color: %1;").arg(tokens::warning.pick(false).name()));
    col->addWidget(_budget);
    _disk = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    col->addWidget(_disk);
    connect(_fold, &QAbstractButton::clicked, this, [this] { setOpen(!_open); });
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
    const auto& briefing = _state.briefing();
    _headline->setText(briefing ? qs(briefing->headline) : QString());
    _headline->setAccessibleName(_headline->text());
    _syncOnDisk();
    static_cast<ClampedLabel*>(_body)->setFullText(briefing ? qs(briefing->body) : QString());
    _body->setVisible(_open);
    _budget->setVisible(_open && _state.duplicatesTruncated());
    const auto disk = _state.diskUsage();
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
        std::optional<std::int64_t> onDisk;
        try {
            std::vector<const std::string*> paths;
            paths.reserve(findings->size());
            for (const auto& f : *findings) paths.push_back(&f.path);
            const std::unique_ptr<ScanStore> store = ScanStore::open(db);
            onDisk = DiskFreed(*store).of(paths);
        } catch (const std::exception&) {
        }
        return onDisk;
    });
    const std::optional<std::int64_t> onDisk = co_await std::move(work);
    if (card) card->showOnDisk(key, apparent, onDisk);
}

}  // namespace

void SummaryCard::_syncOnDisk() {
    const auto& briefing = _state.briefing();
    const auto& findings = _state.sharedFindings();
    const auto& db = _state.dbPath();
    if (!briefing || !findings || findings->empty() || !_state.store() || !db) {
        _onDiskFor.clear();
        _onDisk->setVisible(false);
        return;
    }
    // Worked out once per briefing.
    const std::string key = briefing->headline + '\n' + std::to_string(findings->size());
    if (key == _onDiskFor) return;
    _onDiskFor = key;
    _onDisk->setVisible(false);
    std::int64_t apparent = 0;
    for (const auto& f : *findings) apparent += f.sizeBytes;
    GuardedZone::run(measureOnDisk(this, *db, findings, apparent, key));
}

void SummaryCard::showOnDisk(const std::string& key, std::int64_t apparent,
                             std::optional<std::int64_t> onDisk) {
    if (key != _onDiskFor) return;
    const bool differs = onDisk && std::llabs(*onDisk - apparent) * 10 > apparent;
    _onDisk->setVisible(differs);
    _onDisk->setText(differs ? tr("≈ %1 on disk").arg(qs(Format::bytes(*onDisk))) : QString());
    _onDisk->setAccessibleName(_onDisk->text());
}

QString SummaryCard::headlineText() const {
    return _headline->text();
}

// ---- AiSection

AiSection::AiSection(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setObjectName(QStringLiteral("aiSection"));
    const QColor blue = tokens::aiBlue.pick(false);
    setStyleSheet(
        QStringLiteral(
            "QFrame#aiSection { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(tinted(blue, 0.08), tinted(blue, 0.35)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _icon = iconLabel(IconName::robot, blue, 20, this);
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
    rcol->setContentsMargins(30, 0, 0, 0);
    rcol->setSpacing(4);
    _summary = ui::label(QString(), TextStyle::bodyMedium, Tone::text, _resultBlock);
    _summary->setWordWrap(true);
    _summary->setTextFormat(Qt::PlainText);  // the provider's text, never markup
    rcol->addWidget(_summary);
    _detailsToggle = ui::button(ui::ButtonKind::text, tr("Hide details"), _resultBlock);
    rcol->addWidget(_detailsToggle, 0, Qt::AlignLeft);
    _detailsArea = new CappedScroll(180, _resultBlock);
    _detailsArea->setWidgetResizable(true);
    _detailsArea->setFrameShape(QFrame::NoFrame);
    _detailsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detailsArea->setMaximumHeight(180);
    _detailsArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    rcol->addWidget(_detailsArea);
    col->addWidget(_resultBlock);

    _spin = new QVariantAnimation(this);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _updateSpinner(v.toReal()); });

    connect(_dismiss, &QPushButton::clicked, this, [this] { _state.clearAiAdvice(); });
    connect(_ask, &QPushButton::clicked, this, [this] {
        if (!_state.aiBusy()) _state.runAiAdvice();
    });
    connect(_detailsToggle, &QPushButton::clicked, this, [this] {
        _showDetails = !_showDetails;
        sync();
    });
    sync();
}

AiSection::~AiSection() {
    if (_ticker) _ticker->stop();
}

void AiSection::_syncTicker() {
    const bool busy = _state.aiBusy();
    if (busy && !_ticking) {
        _ticking = true;
        _startedAtMs = QDateTime::currentMSecsSinceEpoch();
        delete _ticker;
        _ticker = new QTimer(this);
        _ticker->setInterval(1000);
        connect(_ticker, &QTimer::timeout, this, [this] {
            if (isVisible()) sync();
        });
        _ticker->start();
    } else if (!busy && _ticking) {
        _ticking = false;
        delete _ticker;
        _ticker = nullptr;
    }
}

QString AiSection::statusText() const {
    if (_state.aiBusy()) {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() - _startedAtMs;
        const auto s = static_cast<qint64>(std::llround(static_cast<double>(ms) / 1000.0));
        return tr("AI is thinking… %1s · metadata only, never file contents. This can take "
                  "~10-20s.")
            .arg(s);
    }
    if (_state.aiError()) return coreText(*_state.aiError());
    return tr(
        "Get an AI ranking, briefing and extra review-only suggestions — each re-checked by the "
        "Safety Engine.");
}

void AiSection::_updateSpinner(qreal angle) {
    _ask->setIcon(cardpaint::spinnerIcon(angle));
}

void AiSection::sync() {
    _syncTicker();
    const bool busy = _state.aiBusy();
    const auto& result = _state.aiResult();
    _status->setText(statusText());
    _status->setAccessibleName(_status->text());
    const bool failed = !busy && _state.aiError().has_value();
    _status->setStyleSheet(
        failed ? QStringLiteral("color: %1;").arg(tokens::error.pick(false).name()) : QString());
    _dismiss->setVisible(result.has_value() && !busy);
    const QString askText = result ? tr("Refresh AI") : tr("Ask AI copilot");
    if (_ask->text() != askText) _ask->setText(askText);
    _ask->setAccessibleName(askText);
    _ask->setEnabled(!busy);
    if (busy) {
        if (_spin->state() != QAbstractAnimation::Running) {
            // Keeps the filled look while disabled, so the white spinner stays visible.
            _ask->setStyleSheet(
                QStringLiteral("QPushButton:disabled { background: %1; color: #FFFFFF; }")
                    .arg(AppTheme::current().primary.name()));
            _spin->start();
        }
    } else {
        if (_spin->state() == QAbstractAnimation::Running) {
            _spin->stop();
            _ask->setStyleSheet(QString());
        }
        icons::bind(_ask, result ? IconName::refresh : IconName::sparkles, Tone::onPrimary, 18);
    }
    _resultBlock->setVisible(result.has_value());
    if (result) {
        _summary->setText(qs(result->summary));
        _summary->setVisible(!QString::fromStdString(result->summary).trimmed().isEmpty());
        _detailsToggle->setText(_showDetails ? tr("Hide details") : tr("Show AI details"));
        _detailsToggle->setAccessibleName(_detailsToggle->text());
        icons::bind(_detailsToggle, _showDetails ? IconName::chevronDown : IconName::chevronRight,
                    Tone::accent, 18);
        _rebuildDetails();
        _detailsArea->setVisible(_showDetails);
    }
}

void AiSection::_rebuildDetails() {
    const auto& result = _state.aiResult();
    if (!result) return;
    // The details follow the result; rebuild only when it changed.
    std::string key = result->summary;
    key += '|' + std::to_string(result->ranked.size()) + '|' +
           std::to_string(result->added.size()) + '|' + std::to_string(result->blocked.size());
    for (const auto& r : result->ranked)
        key += r.finding.id + (r.reason ? *r.reason : std::string()) + ';';
    for (const auto& b : result->blocked) key += b.path + b.reason + ';';
    for (const auto& a : result->added) key += a.id + ';';
    if (_details && key == _detailsKey) return;
    _detailsKey = key;

    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("aiDetails"));
    details->setStyleSheet(QStringLiteral("QWidget#aiDetails { background: transparent; }"));
    auto* col = new QVBoxLayout(details);
    col->setContentsMargins(0, 0, 6, 0);
    col->setSpacing(4);
    int shown = 0;
    for (const auto& r : result->ranked) {
        if (shown == 5) break;
        if (!r.reason || QString::fromStdString(*r.reason).trimmed().isEmpty()) continue;
        ++shown;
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
        row->addWidget(iconLabel(IconName::plus, tokens::accentStrong.pick(false), 16, details), 0,
                       Qt::AlignTop);
        auto* line =
            ui::label(tr("%1 AI-suggested %2 added below, badged \"Suggested by AI · review\" — "
                         "never pre-selected.")
                          .arg(n)
                          .arg(n == 1 ? tr("item") : tr("items")),
                      TextStyle::bodySmall, Tone::text, details);
        line->setStyleSheet(
            QStringLiteral("color: %1;").arg(tokens::accentStrong.pick(false).name()));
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
            QStringLiteral(
                "QFrame#aiBlocked { border: 1px solid %1; border-radius: 8px; background: %2; }")
                .arg(tinted(amber, 0.55), tinted(amber, 0.06)));
        auto* bcol = new QVBoxLayout(box);
        bcol->setContentsMargins(10, 8, 10, 8);
        bcol->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(iconLabel(IconName::shield, amber, 16, box));
        auto* title =
            ui::label(tr("Blocked AI suggestions"), TextStyle::labelMedium, Tone::text, box);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(amber.name()));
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
    col->addStretch(1);
    _detailsArea->setWidget(details);  // deletes the previous block
    _details = details;
    _detailsArea->updateGeometry();
}

QStringList AiSection::detailLines() const {
    QStringList out;
    if (!_details) return out;
    for (auto* l : _details->findChildren<QLabel*>(QStringLiteral("aiDetailLine")))
        out << l->text();
    return out;
}

// ---- ActionBar

ActionBar::ActionBar(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setProperty("role", QStringLiteral("card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 12, 14, 12);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _first = ui::label(QString(), TextStyle::titleSmall, Tone::text, this);
    _second = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    texts->addWidget(_first);
    texts->addWidget(_second);
    _review = new QWidget(this);
    auto* rrow = new QHBoxLayout(_review);
    rrow->setContentsMargins(0, 0, 0, 0);
    rrow->setSpacing(5);
    const QColor amber = tokens::warning.pick(false);
    rrow->addWidget(iconLabel(IconName::info, amber, 14, _review));
    auto* note =
        ui::label(tr("Includes items to review"), TextStyle::bodySmall, Tone::text, _review);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(amber.name()));
    rrow->addWidget(note);
    rrow->addStretch(1);
    texts->addWidget(_review);
    row->addLayout(texts, 1);
    _bin = ui::button(ui::ButtonKind::outlined, tr("Move to Bin"), IconName::bin, this);
    _delete = ui::button(ui::ButtonKind::outlined, tr("Delete"), IconName::deleteForever, this);
    _preview =
        ui::button(ui::ButtonKind::filled, tr("Preview → Quarantine"), IconName::checklist, this);
    for (auto* b : {_bin, _delete, _preview}) {
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    _readOnly = new ReadOnlyPathsBar(
        state,
        [this] {
            std::vector<std::string> paths;
            if (_state.plan())
                for (const auto& item : _state.plan()->approvedItems())
                    paths.push_back(item->finding.path);
            return paths;
        },
        this);
    outer->addWidget(_readOnly);
    connect(_bin, &QPushButton::clicked, this, [this] { _runBin(this); });
    connect(_delete, &QPushButton::clicked, this, [this] { _runDelete(this); });
    connect(_preview, &QPushButton::clicked, this, [this] { _runPreview(this); });
    sync();
}

namespace {

// One target per approved item, in plan order; recent contents count as modified now.
std::vector<RemovalTarget> removalTargets(const AppState& state) {
    std::vector<RemovalTarget> out;
    if (!state.plan()) return out;
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& item : state.plan()->approvedItems()) {
        RemovalTarget t;
        t.path = item->finding.path;
        t.sizeBytes = item->finding.sizeBytes;
        t.lastModified = item->finding.containsRecentFiles ? std::optional<QDateTime>(now)
                                                           : item->finding.lastModified;
        t.finding = item->source;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

void ActionBar::_setRunning(bool running) {
    _running = running;
    sync();
}

QCoro::Task<> ActionBar::_runBin(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    auto targets = removalTargets(self->_state);
    if (targets.empty()) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    co_await RemovalActions::run(self.data(), state, RemovalKind::bin, std::move(targets));
    if (self) self->_setRunning(false);
}

QCoro::Task<> ActionBar::_runDelete(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    auto targets = removalTargets(self->_state);
    if (targets.empty()) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    co_await RemovalActions::run(self.data(), state, RemovalKind::erase, std::move(targets));
    if (self) self->_setRunning(false);
}

QCoro::Task<> ActionBar::_runPreview(QPointer<ActionBar> self) {
    if (!self || self->_running) co_return;
    self->_setRunning(true);
    AppState& state = self->_state;
    co_await showPreviewDialog(self.data(), state);
    if (self) self->_setRunning(false);
}

void ActionBar::sync() {
    const auto& plan = _state.plan();
    FindingsModel::Totals t;
    if (_totalsSource) {
        t = _totalsSource->totals();
    } else if (plan) {
        t = {plan->selectedCount(),  plan->totalBytes(),    plan->totalFiles(),
             plan->hasRecentFiles(), plan->hasReviewTier(), std::nullopt};
    }
    const int n = t.count;
    _first->setText(tr("%1 selected · %2").arg(n).arg(qs(Format::bytes(t.bytes))));
    QString second =
        n > 0 ? tr("%1 files").arg(qs(Format::count(t.files))) : tr("Tick items to build a plan");
    if (const QString note = n > 0 ? onDiskNote(t.bytes, t.diskBytes) : QString(); !note.isEmpty())
        second += QStringLiteral(" · ") + note;
    _second->setText(second);
    _review->setVisible(t.recent || t.review);
    for (auto* b : {_bin, _delete, _preview})
        b->setEnabled(n > 0 && !_running && !_state.removing() && !_state.readOnly());
    _readOnly->sync();
}

QString ActionBar::firstLine() const {
    return _first->text();
}
QString ActionBar::secondLine() const {
    return _second->text();
}

// ---- FindingsView

FindingsView::FindingsView(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state), _model(new FindingsModel(this)) {
    const RuleBasedCopilot& copilot = state.copilot();
    _model->setExplainer([&copilot](const Finding& f) { return qs(copilot.explain(f)); },
                         [&copilot](const Finding& f) { return copilot.explanationLength(f); });
    _model->setToggleHandler([this](const std::shared_ptr<PlanItem>& item, bool value) {
        _state.toggleItem(item, value);
    });

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Everything above the entries scrolls with them, so a short window (or an open AI box)
    // never squeezes the list to a few rows. Made before the list: Tab meets it first.
    auto* head = new QWidget(this);
    head->setObjectName(QStringLiteral("findingsHead"));
    auto* headCol = new QVBoxLayout(head);
    headCol->setContentsMargins(0, 0, 0, 4);
    headCol->setSpacing(12);
    _summary = new SummaryCard(state, head);
    headCol->addWidget(_summary);
    _ai = new AiSection(state, head);
    headCol->addWidget(_ai);

    // Filter bar.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    auto* funnel = new QLabel(head);
    icons::bind(funnel, IconName::filter, Tone::muted, 18);
    filters->addWidget(funnel);
    filters->addWidget(ui::label(tr("Filter"), TextStyle::labelLarge, Tone::secondary, head));
    _age = ui::button(ui::ButtonKind::outlined, QString(), head);
    _size = ui::button(ui::ButtonKind::outlined, QString(), head);
    _ageMenu = new QMenu(_age);
    _sizeMenu = new QMenu(_size);
    auto* ageGroup = new QActionGroup(_ageMenu);
    for (const auto& c : ageFilterChoices()) {
        QAction* a =
            _ageMenu->addAction(QCoreApplication::translate("vantorra::FindingsModel", c.label));
        a->setCheckable(true);
        a->setData(static_cast<qlonglong>(c.value));
        ageGroup->addAction(a);
        const int days = static_cast<int>(c.value);
        connect(a, &QAction::triggered, this, [this, days] { setAgeFilter(days); });
    }
    auto* sizeGroup = new QActionGroup(_sizeMenu);
    for (const auto& c : sizeFilterChoices()) {
        QAction* a =
            _sizeMenu->addAction(QCoreApplication::translate("vantorra::FindingsModel", c.label));
        a->setCheckable(true);
        a->setData(static_cast<qlonglong>(c.value));
        sizeGroup->addAction(a);
        const std::int64_t bytes = c.value;
        connect(a, &QAction::triggered, this, [this, bytes] { setSizeFilter(bytes); });
    }
    _age->setMenu(_ageMenu);
    _size->setMenu(_sizeMenu);
    for (auto* b : {_age, _size}) {
        // A chevron after the text instead of the style's corner arrow.
        b->setLayoutDirection(Qt::RightToLeft);
        b->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
        icons::bind(b, IconName::chevronDown, Tone::secondary, 16);
    }
    filters->addWidget(_age);
    filters->addWidget(_size);
    _reset = ui::button(ui::ButtonKind::text, tr("Reset"), IconName::close, head);
    _reset->setAccessibleName(tr("Reset"));
    filters->addWidget(_reset);
    filters->addStretch(1);
    headCol->addLayout(filters);
    connect(_reset, &QPushButton::clicked, this, &FindingsView::resetFilters);

    // Selection bar.
    auto* selection = new QHBoxLayout;
    selection->setSpacing(4);
    _count = ui::label(QString(), TextStyle::titleSmall, Tone::text, head);
    selection->addWidget(_count);
    selection->addStretch(1);
    _selectAll = ui::button(ui::ButtonKind::text, tr("Select all"), IconName::doneAll, head);
    _safeOnly = ui::button(ui::ButtonKind::text, tr("Safe only"), IconName::shield, head);
    _clear = ui::button(ui::ButtonKind::text, tr("Clear"), IconName::removeDone, head);
    for (auto* b : {_selectAll, _safeOnly, _clear}) {
        b->setAccessibleName(b->text());
        selection->addWidget(b);
    }
    headCol->addLayout(selection);
    connect(_selectAll, &QPushButton::clicked, this, &FindingsView::selectAll);
    connect(_safeOnly, &QPushButton::clicked, this, &FindingsView::selectSafeOnly);
    connect(_clear, &QPushButton::clicked, this, [this] { _state.clearSelection(); });

    _noMatch =
        ui::label(tr("No findings match the filter."), TextStyle::bodyMedium, Tone::muted, head);
    _noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headCol->addWidget(_noMatch);

    _list = new FindingsListView(_model, this);
    col->addWidget(_list, 1);
    _list->setHead(head);
    connect(_list, &FindingsListView::headerToggled, this,
            [this](ClutterCategory c) { _model->toggleExpanded(c); });
    connect(_list, &FindingsListView::groupSelectAll, this, &FindingsView::selectGroup);
    connect(_list, &FindingsListView::keepRequested, this,
            [this](const std::shared_ptr<PlanItem>& item, bool wholeRule) {
                keepFinding(_state, item->finding, wholeRule, this);
            });

    _actionBar = new ActionBar(state, this);
    _actionBar->setTotalsSource(_model);
    col->addWidget(_actionBar);

    setTabOrder(_reset, _selectAll);
    setTabOrder(_clear, _list);
    setTabOrder(_list, _actionBar->binButton());
    sync();
}

void FindingsView::sync() {
    _model->setPlan(_state.plan());
    _summary->setVisible(_state.briefing().has_value());
    _summary->sync();
    _ai->setVisible(_state.aiConfigured() || _state.aiResult().has_value());
    _ai->sync();
    _syncFilterBar();
    _syncSelectionBar();
    _syncNoMatch();
    _actionBar->sync();
}

void FindingsView::_syncFilterBar() {
    auto labelFor = [](const std::vector<FilterChoice>& choices, std::int64_t value) {
        for (const auto& c : choices)
            if (c.value == value)
                return QCoreApplication::translate("vantorra::FindingsModel", c.label);
        return QString();
    };
    const QString age = labelFor(ageFilterChoices(), _model->ageFilterDays());
    const QString size = labelFor(sizeFilterChoices(), _model->minSizeFilter());
    _age->setText(age);
    _age->setAccessibleName(age);
    _size->setText(size);
    _size->setAccessibleName(size);
    for (QAction* a : _ageMenu->actions())
        a->setChecked(a->data().toLongLong() == _model->ageFilterDays());
    for (QAction* a : _sizeMenu->actions())
        a->setChecked(a->data().toLongLong() == _model->minSizeFilter());
    _reset->setVisible(_model->ageFilterDays() != 0 || _model->minSizeFilter() != 0);
}

void FindingsView::_syncSelectionBar() {
    _count->setText(countText());
    _selectAll->setEnabled(_model->passingCount() > 0);
    _safeOnly->setVisible(hasSafeCandidate());
}

void FindingsView::_syncNoMatch() {
    _noMatch->setVisible(_model->passingCount() == 0);
}

QString FindingsView::countText() const {
    const int n = _model->totalCount();
    if (_model->ageFilterDays() == 0 && _model->minSizeFilter() == 0)
        return tr("%1 findings").arg(n);
    return tr("%1 of %2 findings").arg(_model->passingCount()).arg(n);
}

void FindingsView::setAgeFilter(int days) {
    _model->setFilters(days, _model->minSizeFilter());
    sync();
}

void FindingsView::setSizeFilter(std::int64_t bytes) {
    _model->setFilters(_model->ageFilterDays(), bytes);
    sync();
}

void FindingsView::resetFilters() {
    _model->setFilters(0, 0);
    sync();
}

std::vector<std::shared_ptr<PlanItem>> FindingsView::safeCandidates() const {
    std::vector<std::shared_ptr<PlanItem>> out;
    for (const auto& item : _model->passingItems())
        if (item->verdict.allowed && item->finding.tier == RiskTier::low &&
            !item->finding.containsRecentFiles)
            out.push_back(item);
    return out;
}

bool FindingsView::hasSafeCandidate() const {
    for (const auto& item : _model->items())
        if (item->verdict.allowed && item->finding.tier == RiskTier::low &&
            !item->finding.containsRecentFiles && _model->passes(item))
            return true;
    return false;
}

void FindingsView::selectAll() {
    _state.selectItems(_model->passingItems());
}
void FindingsView::selectSafeOnly() {
    _state.selectItems(safeCandidates());
}
void FindingsView::selectGroup(ClutterCategory category) {
    _state.selectItems(_model->groupItems(category));
}

}  // namespace detail

// ---- CleanupPage

CleanupPage::CleanupPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _scanState = new ScanStateView(state, tr("Find clutter to clean"),
                                   tr("The Cleanup Copilot works from a completed scan. Scan a "
                                      "folder to surface provably-safe items, each explained."),
                                   this);
    col->addWidget(_scanState);

    _main = new QWidget(this);
    auto* main = new QVBoxLayout(_main);
    main->setContentsMargins(32, 24, 32, 20);
    main->setSpacing(18);
    _redetect = ui::button(ui::ButtonKind::outlined, tr("Re-detect"), IconName::refresh, _main);
    _redetect->setAccessibleName(tr("Re-detect"));
    _header = new PageHeader(tr("Cleanup Copilot"),
                             tr("Safety-gated, recoverable — nothing is removed without you."),
                             _redetect, _main);
    main->addWidget(_header);
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    main->addLayout(_bodyLayout, 1);
    col->addWidget(_main);
    connect(_redetect, &QPushButton::clicked, this, [this] {
        if (!_state.detecting()) _state.runCleanupScan();
    });
    connect(&state, &AppState::changed, this, &CleanupPage::sync);
    sync();
}

EmptyState* CleanupPage::emptyState() const {
    return _empty.data();
}

CleanupPage::Body CleanupPage::_decide() const {
    if (!_state.scanResult()) return Body::none;
    if (_state.detecting()) return Body::detecting;
    if (_state.scanResult()->root != _state.scanRoot()) return Body::folderChanged;
    const auto& plan = _state.plan();
    if (!plan) return Body::prompt;
    return plan->items().empty() ? Body::nothingFound : Body::findings;
}

void CleanupPage::sync() {
    const Body body = _decide();
    _scanState->setVisible(body == Body::none);
    _main->setVisible(body != Body::none);
    const bool hasFindings = _state.plan() && !_state.plan()->items().empty();
    _redetect->setVisible(body != Body::none && hasFindings);
    _redetect->setEnabled(!_state.detecting() && !_state.removing());
    _show(body);
    if (body == Body::detecting)
        detectingView()->sync();
    else if (body == Body::prompt)
        detectPrompt()->sync();
    else if (body == Body::findings)
        findingsView()->sync();
    else if (body == Body::folderChanged && _empty)
        _empty->setMessage(tr("These results are for \"%1\". Rescan to look inside \"%2\".")
                               .arg(qs(_state.scanResult()->root), qs(_state.scanRoot())));
    // A scan or a detection would be turned away while a removal runs.
    if (_empty && _empty->action()) _empty->action()->setEnabled(!_state.removing());
}

void CleanupPage::_show(Body body) {
    if (body == _body && (_bodyWidget || body == Body::none)) return;
    _body = body;
    if (_bodyWidget) {
        _bodyWidget->hide();
        _bodyWidget->deleteLater();
    }
    _bodyWidget = nullptr;
    _empty = nullptr;
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) delete item;  // rows; their widgets go below
    if (body == Body::none) return;

    QWidget* w = nullptr;
    // Narrow bodies sit centred at the top and take their full width (up to their maximum),
    // so wrapped texts measure their height at the width they are shown at.
    auto centred = [this](QWidget* widget) {
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(widget, 100);
        row->addStretch(1);
        _bodyLayout->addLayout(row);
    };
    switch (body) {
        case Body::detecting: {
            w = new detail::DetectingView(_state, _main);
            centred(w);
            break;
        }
        case Body::folderChanged: {
            auto* rescan =
                ui::button(ui::ButtonKind::filled, tr("Rescan this folder"), IconName::refresh);
            rescan->setAccessibleName(rescan->text());
            connect(rescan, &QPushButton::clicked, this, [this] { _state.startScan(); });
            _empty = new EmptyState(IconName::syncProblem, tr("Folder changed"), QString(), rescan,
                                    _main);
            w = _empty;
            centred(w);
            break;
        }
        case Body::prompt: {
            w = new detail::DetectPrompt(_state, _main);
            centred(w);
            break;
        }
        case Body::findings: {
            w = new detail::FindingsView(_state, _main);
            _bodyLayout->addWidget(w, 1);
            break;
        }
        case Body::nothingFound: {
            auto* again =
                ui::button(ui::ButtonKind::outlined, tr("Detect again"), IconName::refresh);
            again->setAccessibleName(again->text());
            connect(again, &QPushButton::clicked, this, [this] { _state.runCleanupScan(); });
            _empty = new EmptyState(
                IconName::verified, tr("Nothing clearly reclaimable"),
                tr("Your scanned folder is already tidy — no caches, build artifacts or "
                   "duplicates that are safe to remove."),
                again, _main);
            w = _empty;
            centred(w);
            break;
        }
        case Body::none:
            break;
    }
    if (body != Body::findings) _bodyLayout->addStretch(1);
    _bodyWidget = w;
    if (w) {
        setTabOrder(_redetect, w);
        w->show();
    }
}

}  // namespace vantorra
