#include "features/history/history_page.h"

#include "elements/layout.h"
#include "elements/removal_actions.h"
#include "elements/size_bar.h"
#include "elements/stat_tile.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

namespace vantorra {

namespace {

QString bytesText(std::int64_t n) {
    return qs(Format::bytes(n));
}

QString freedAllText(const FreedOnDisk& freed) {
    return QCoreApplication::translate("vantorra::HistoryPage",
                                       "Emptying the quarantine would free %1 on the disk at %2.")
        .arg(bytesText(freed.total), qs(freed.mountPoint));
}

QString freedBatchText(std::int64_t bytes, const std::string& mountPoint) {
    return QCoreApplication::translate("vantorra::HistoryPage",
                                       "Deleting this batch would free %1 on the disk at %2.")
        .arg(bytesText(bytes), qs(mountPoint));
}

constexpr int rowHeight = 36;
// An open card shows this many rows at most and scrolls the rest in place.
constexpr int visibleRows = 10;
constexpr int barWidth = 120;
constexpr int sizeColumn = 76;

// Red outlined with the delete-forever icon.
QPushButton* dangerButton(const QString& text, QWidget* parent) {
    auto* b = ui::button(ui::ButtonKind::outlined, text, parent);
    ui::setStyleProperty(b, "kind", QStringLiteral("outlinedDanger"));
    icons::bind(b, IconName::deleteForever, Tone::error, 18);
    return b;
}

}  // namespace

namespace detail {

// ---- BatchItemModel: the items of one batch, in manifest order.

class BatchItemModel : public QAbstractListModel {
public:
    enum Role { CategoryRole = Qt::UserRole + 1, FractionRole, SizeTextRole };

    explicit BatchItemModel(QObject* parent) : QAbstractListModel(parent) {}

    void setBatch(const QuarantineBatch& batch) {
        beginResetModel();
        _items = batch.items;
        _total = batch.totalBytes();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const QuarantineItem& item = _items[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return qs(item.originalPath);
            case Qt::AccessibleTextRole:
                return qs(item.originalPath) + QStringLiteral(", ") + bytesText(item.sizeBytes);
            case CategoryRole:
                return static_cast<int>(item.category);
            case SizeTextRole:
                return bytesText(item.sizeBytes);
            case FractionRole: {
                if (_total <= 0) return 0.0;
                return std::clamp(static_cast<double>(item.sizeBytes) / static_cast<double>(_total),
                                  0.0, 1.0);
            }
            default:
                return {};
        }
    }

private:
    std::vector<QuarantineItem> _items;
    std::int64_t _total = 0;
};

namespace {

// Paints one item row: category icon, path cut in the middle, size bar, size.
class BatchItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, rowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& t = AppTheme::current();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const bool focused = (option.state & QStyle::State_HasFocus) != 0;
        if ((option.state & QStyle::State_MouseOver) || focused) {
            p->setPen(Qt::NoPen);
            p->setBrush(AppTheme::current().hoverWash);
            p->drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 8, 8);
        }
        if (focused) {
            p->setPen(QPen(t.primary, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(r).adjusted(1, 2, -1, -2), 8, 8);
        }
        const int iconSize = 18;
        const auto category =
            static_cast<ClutterCategory>(index.data(BatchItemModel::CategoryRole).toInt());
        p->drawPixmap(r.left() + 8, r.center().y() - iconSize / 2 + 1,
                      _icon(category, t.primary, iconSize, p));

        const int right = r.right() - 8;
        const QRect sizeRect(right - sizeColumn, r.top(), sizeColumn, r.height());
        const QRect barRect(sizeRect.left() - 16 - barWidth, r.center().y() - 2, barWidth, 6);
        const QRect pathRect(r.left() + 8 + iconSize + 12, r.top(),
                             barRect.left() - 16 - (r.left() + 8 + iconSize + 12), r.height());

        QFont font = t.font(TextStyle::bodyMedium);
        p->setFont(font);
        p->setPen(t.text);
        const QString path = index.data(Qt::DisplayRole).toString();
        p->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(path, Qt::ElideMiddle, pathRect.width()));

        SizeBar::paint(*p, barRect, index.data(BatchItemModel::FractionRole).toDouble());

        QFont sizeFont = t.font(TextStyle::labelMedium);
        p->setFont(sizeFont);
        p->setPen(t.textMuted);
        p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter,
                    index.data(BatchItemModel::SizeTextRole).toString());
        p->restore();
    }

private:
    QPixmap _icon(ClutterCategory category, const QColor& color, int size, QPainter* p) const {
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QString key =
            QStringLiteral("%1/%2/%3").arg(static_cast<int>(category)).arg(color.rgba()).arg(dpr);
        auto it = _cache.find(key);
        if (it == _cache.end())
            it = _cache.insert(key, icons::pixmap(icons::categoryIcon(category), color, size, dpr));
        return *it;
    }

    mutable QHash<QString, QPixmap> _cache;
};

}  // namespace

// ---- BatchHeader

BatchHeader::BatchHeader(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    // Room on the left for the painted icon tile, on the right for the chevron.
    row->setContentsMargins(16 + 40 + 14, 14, 16 + 20 + 12, 14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = ui::label(QString(), TextStyle::titleMedium, Tone::text, this);
    _subtitle = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    for (QLabel* l : {_title, _subtitle}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void BatchHeader::setTexts(const QString& title, const QString& subtitle) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    _title->setText(title);
    _subtitle->setText(subtitle);
}

QSize BatchHeader::sizeHint() const {
    return {400, qMax(68, layout()->sizeHint().height())};
}

void BatchHeader::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (_hover || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::current().hoverWash);
        p.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus() && _focusRing) {
        p.setPen(QPen(t.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    }
    // Leading: a green inventory icon on a light green square.
    const QRectF tile(16, (height() - 40) / 2.0, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accentTint);
    p.drawRoundedRect(tile, 10, 10);
    const int iconSize = 22;
    p.drawPixmap(QPointF(tile.center().x() - iconSize / 2.0, tile.center().y() - iconSize / 2.0),
                 icons::pixmap(IconName::inventory, t.primary, iconSize, devicePixelRatioF()));
    const int chevronSize = 20;
    p.drawPixmap(QPointF(width() - 16 - chevronSize, (height() - chevronSize) / 2.0),
                 icons::pixmap(isChecked() ? IconName::chevronDown : IconName::chevronRight,
                               t.textMuted, chevronSize, devicePixelRatioF()));
}

void BatchHeader::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BatchHeader::focusInEvent(QFocusEvent* event) {
    _focusRing = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void BatchHeader::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BatchHeader::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- BatchCard

BatchCard::BatchCard(HistoryPage& page, AppState& state, QuarantineBatch batch, QWidget* parent)
    : QFrame(parent), _page(page), _state(state), _batch(std::move(batch)) {
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _header = new BatchHeader(this);
    col->addWidget(_header);
    _header->setTexts(_formatBatchTitle(_batch), subtitle(_batch));
    connect(_header, &QAbstractButton::toggled, this, &BatchCard::setExpanded);
}

QString BatchCard::_formatBatchTitle(const QuarantineBatch& batch) {
    return tr("Cleanup · %1 at %2")
        .arg(qs(Format::date(batch.timestamp)), batch.timestamp.toString(QStringLiteral("HH:mm")));
}

QString BatchCard::subtitle(const QuarantineBatch& batch) {
    return tr("%1 · %2 items · %3 files")
        .arg(bytesText(batch.totalBytes()))
        .arg(batch.items.size())
        .arg(qs(Format::count(batch.totalFiles())));
}

void BatchCard::setBatch(QuarantineBatch batch) {
    _batch = std::move(batch);
    _header->setTexts(_formatBatchTitle(_batch), subtitle(_batch));
    if (_body) {
        _model->setBatch(_batch);
        _scope->setText(tr("Scope: ") + qs(_batch.scopeRoot));
        _fitList();
    }
}

bool BatchCard::expanded() const {
    return _header->isChecked();
}

void BatchCard::setExpanded(bool expanded) {
    if (_header->isChecked() != expanded) {
        _header->setChecked(expanded);  // comes back here through toggled
        return;
    }
    if (expanded && !_body) _buildBody();
    if (_body) _body->setVisible(expanded);
    _page._updateTabOrder();
}

void BatchCard::setActionsEnabled(bool enabled) {
    _actionsEnabled = enabled;
    if (_restoreButton) _restoreButton->setEnabled(enabled);
    if (_deleteButton) _deleteButton->setEnabled(enabled);
}

QList<QWidget*> BatchCard::focusChain() const {
    QList<QWidget*> chain{_header};
    if (_body && expanded()) chain << _list << _restoreButton << _deleteButton;
    return chain;
}

void BatchCard::_buildBody() {
    _body = new QWidget(this);
    auto* col = new QVBoxLayout(_body);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(10);
    auto* line = new QFrame(_body);
    line->setProperty("role", QStringLiteral("hline"));
    line->setFixedHeight(1);
    col->addWidget(line);

    _model = new BatchItemModel(this);
    _model->setBatch(_batch);
    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("batchItems"));
    _list->setAccessibleName(tr("Items"));
    _list->setModel(_model);
    _list->setItemDelegate(new BatchItemDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    _list->setStyleSheet(styles::bare(QStringLiteral("QListView")));
    col->addWidget(_list);
    _fitList();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _list, [this] {
        _list->viewport()->update();
        _scope->setFont(AppTheme::current().font(TextStyle::bodySmall));
    });

    // One line cut in the middle: a long scope must not widen the card.
    _scope = new ElidedLabel(tr("Scope: ") + qs(_batch.scopeRoot), _body);
    _scope->setTone(Tone::muted);
    _scope->setFont(AppTheme::current().font(TextStyle::bodySmall));
    col->addWidget(_scope);
    _freed = ui::label(_freedText, TextStyle::bodySmall, Tone::muted, _body);
    _freed->setWordWrap(true);
    _freed->setAccessibleName(_freedText);
    _freed->setVisible(!_freedText.isEmpty());
    col->addWidget(_freed);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    _restoreButton =
        ui::button(ui::ButtonKind::filled, tr("Restore all"), IconName::restore, _body);
    _deleteButton = dangerButton(tr("Delete permanently"), _body);
    for (QPushButton* b : {_restoreButton, _deleteButton}) {
        b->setAutoDefault(true);  // Enter presses the focused button, as Space does
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    setActionsEnabled(_actionsEnabled);
    connect(_restoreButton, &QPushButton::clicked, this, &BatchCard::_restore);
    connect(_deleteButton, &QPushButton::clicked, this, &BatchCard::_empty);
    layout()->addWidget(_body);
}

void BatchCard::setFreedText(const QString& text) {
    _freedText = text;
    if (!_freed) return;
    _freed->setText(text);
    _freed->setAccessibleName(text);
    _freed->setVisible(!text.isEmpty());
}

void BatchCard::_fitList() {
    const int rows = std::min<int>(static_cast<int>(_batch.items.size()), visibleRows);
    _list->setFixedHeight(std::max(rows, 0) * rowHeight + 2);
    _list->setVerticalScrollBarPolicy(static_cast<int>(_batch.items.size()) > visibleRows
                                          ? Qt::ScrollBarAsNeeded
                                          : Qt::ScrollBarAlwaysOff);
    _list->setVisible(!_batch.items.empty());
}

void BatchCard::_restore() {
    if (!_actionsEnabled) return;
    GuardedZone::run(HistoryPage::_restoreFlow(&_page, _state, _batch));
}

void BatchCard::_empty() {
    if (!_actionsEnabled) return;
    GuardedZone::run(HistoryPage::_emptyFlow(&_page, this, _state, _batch));
}

}  // namespace detail

// ---- HistoryPage

// Marks the page busy for the length of one flow; safe when the page goes first.
struct HistoryPage::BusyScope {
    explicit BusyScope(HistoryPage* page) : page(page) {
        if (page) page->_setBusy(true);
    }
    ~BusyScope() {
        if (page) page->_setBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    QPointer<HistoryPage> page;
};

HistoryPage::HistoryPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    QVBoxLayout* col = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ui::centeredScroll(880, &col, this));

    _emptyAll = dangerButton(tr("Empty all"), nullptr);
    _emptyAll->setAutoDefault(true);
    _emptyAll->setAccessibleName(_emptyAll->text());
    _header = new PageHeader(tr("History & quarantine"),
                             tr("Everything Vantorra moved is here — restore it, or "
                                "empty the quarantine to reclaim the space for good."),
                             _emptyAll, this);
    col->addWidget(_header);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    _bytesTile = new StatTile(QString(), tr("In quarantine"), IconName::inventory, true, this);
    _filesTile = new StatTile(QString(), tr("Files held"), IconName::documentOutline, false, this);
    _batchesTile = new StatTile(QString(), tr("Cleanup batches"), IconName::layers, false, this);
    for (StatTile* tile : {_bytesTile, _filesTile, _batchesTile}) tiles->addWidget(tile, 1);
    col->addLayout(tiles);
    // Quarantined files still take their space until emptied; this says how much comes back.
    _freedNote = ui::label(QString(), TextStyle::bodyMedium, Tone::secondary, this);
    _freedNote->setWordWrap(true);
    _freedNote->hide();
    col->addWidget(_freedNote);
    col->addSpacing(8);

    _emptyState = new EmptyState(
        IconName::history, tr("No cleanups yet"),
        tr("When you approve a plan, each batch appears here with full restore controls."), nullptr,
        this);
    col->addWidget(_emptyState, 0, Qt::AlignHCenter);

    _list = new QWidget(this);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    col->addWidget(_list);
    col->addStretch(1);

    connect(_emptyAll, &QPushButton::clicked, this, &HistoryPage::_startEmptyAll);
    connect(&_state, &AppState::changed, this, &HistoryPage::sync);
    sync();
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_stale) sync();
}

void HistoryPage::sync() {
    // The state notifies for every scan progress step; a hidden page catches up when shown.
    if (_synced && !isVisible()) {
        _stale = true;
        return;
    }
    _stale = false;
    _applyEnabled();  // a removal started or ended elsewhere
    std::vector<QuarantineBatch> batches = _state.batches();
    if (_synced && batches == _shown) return;  // most notifications are about other things
    _synced = true;

    std::int64_t bytes = 0, files = 0;
    for (const auto& b : batches) {
        bytes += b.totalBytes();
        files += b.totalFiles();
    }
    _bytesTile->setValue(bytesText(bytes));
    _filesTile->setValue(qs(Format::count(files)));
    _batchesTile->setValue(QString::number(batches.size()));
    _emptyAll->setVisible(!batches.empty());
    _emptyState->setVisible(batches.empty());
    _list->setVisible(!batches.empty());

    // Keep the card of every batch still held; a card whose batch changed takes the new contents.
    std::unordered_map<std::string, detail::BatchCard*> byId;
    for (auto* card : _cards) byId.emplace(card->batch().id, card);
    QList<detail::BatchCard*> next;
    for (const auto& batch : batches) {
        auto it = byId.find(batch.id);
        detail::BatchCard* card = nullptr;
        if (it != byId.end() && it->second) {
            card = it->second;
            it->second = nullptr;
            if (!(card->batch() == batch)) card->setBatch(batch);
        } else {
            card = new detail::BatchCard(*this, _state, batch, _list);
        }
        card->setActionsEnabled(_actionsAllowed());
        next.append(card);
    }
    // A batch that left: its card goes later, not now (this may run from its own button), and
    // takes no more clicks meanwhile.
    for (auto& [id, card] : byId) {
        if (!card) continue;
        card->setActionsEnabled(false);
        card->hide();
        _listLayout->removeWidget(card);
        card->deleteLater();
    }
    for (int i = 0; i < next.size(); ++i) {
        _listLayout->removeWidget(next[i]);
        _listLayout->insertWidget(i, next[i]);
        next[i]->show();
    }
    _cards = next;
    _shown = std::move(batches);
    _updateTabOrder();
    // The figures of before no longer hold; new ones follow from a worker.
    _freedNote->hide();
    for (auto* card : _cards) card->setFreedText(QString());
    if (!_shown.empty()) GuardedZone::run(_measureFreed(this, _state, _shown, ++_freedRun));
}

QCoro::Task<> HistoryPage::_measureFreed(QPointer<HistoryPage> page, AppState& state,
                                         std::vector<QuarantineBatch> batches, std::uint64_t run) {
    std::vector<std::string> ids;
    ids.reserve(batches.size());
    for (const auto& batch : batches) ids.push_back(batch.id);
    const FreedOnDisk freed = co_await state.quarantineFreesOnEmptying(std::move(batches));
    if (!page || page->_freedRun != run || freed.mountPoint.empty()) co_return;
    const QString note = freedAllText(freed);
    page->_freedNote->setText(note);
    page->_freedNote->setAccessibleName(note);
    page->_freedNote->show();
    std::unordered_map<std::string, std::int64_t> byId;
    for (std::size_t i = 0; i < ids.size() && i < freed.perRoot.size(); ++i)
        byId.emplace(ids[i], freed.perRoot[i]);
    for (auto* card : page->_cards) {
        const auto it = byId.find(card->batch().id);
        if (it != byId.end()) card->setFreedText(freedBatchText(it->second, freed.mountPoint));
    }
}

void HistoryPage::_updateTabOrder() {
    QList<QWidget*> chain{_emptyAll};
    for (auto* card : _cards) chain << card->focusChain();
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void HistoryPage::_setBusy(bool busy) {
    _busy = busy;
    _applyEnabled();
}

bool HistoryPage::_actionsAllowed() const {
    return !_busy && !_state.removing();
}

void HistoryPage::_applyEnabled() {
    const bool on = _actionsAllowed();
    _emptyAll->setEnabled(on);
    for (auto* card : _cards)
        if (card) card->setActionsEnabled(on);
}

void HistoryPage::_startEmptyAll() {
    if (!_actionsAllowed() || _shown.empty()) return;
    GuardedZone::run(_confirmEmptyAll(this, _state));
}

QCoro::Task<> HistoryPage::_confirmEmptyAll(QPointer<HistoryPage> context, AppState& state) {
    BusyScope busy(context);
    const int count = static_cast<int>(state.batches().size());
    const std::optional<bool> answer = co_await RemovalActions::_confirmDestructive(
        context, tr("This permanently removes %1 batches. This cannot be undone.").arg(count),
        tr("Empty all quarantine?"));
    if (!context || !context->isVisible()) co_return;
    if (!answer.value_or(false)) co_return;
    std::vector<RemovalTarget> targets;
    for (const auto& batch : state.batches()) targets.push_back(RemovalTarget::of(batch));
    co_await state.remove(RemovalKind::empty, std::move(targets));  // the list empties on notify
}

QCoro::Task<> HistoryPage::_emptyFlow(QPointer<HistoryPage> page, QPointer<detail::BatchCard> card,
                                      AppState& state, QuarantineBatch batch) {
    // The card goes away when the history is re-read, so the page carries the message.
    BusyScope busy(page);
    const QString size = bytesText(batch.totalBytes());
    const std::optional<bool> answer = co_await RemovalActions::_confirmDestructive(
        card, tr("This removes %1 for good. It cannot be restored afterwards.").arg(size),
        tr("Delete permanently?"));
    if (!page || !card || !page->isVisible()) co_return;
    if (!answer.value_or(false)) co_return;
    std::vector<RemovalTarget> targets{RemovalTarget::of(batch)};
    const RemovalReport report = co_await state.remove(RemovalKind::empty, std::move(targets));
    // A failure passes on to the guarded zone, with no message.
    if (report.error) std::rethrow_exception(report.error);
    if (!page || report.busy) co_return;
    RemovalActions::_snack(page, tr("Permanently reclaimed %1.").arg(size));
}

QCoro::Task<> HistoryPage::_restoreFlow(QPointer<HistoryPage> page, AppState& state,
                                        QuarantineBatch batch) {
    if (!page || !page->_actionsAllowed()) co_return;
    const int itemCount = static_cast<int>(batch.items.size());
    std::optional<PathMessages> problems;
    {
        BusyScope busy(page);
        std::vector<RemovalTarget> targets{RemovalTarget::of(std::move(batch))};
        // The card may be retired meanwhile.
        RemovalReport report = co_await state.remove(RemovalKind::restore, std::move(targets));
        if (!report.busy) problems = std::move(report.failed);
    }
    if (!page || !problems) co_return;
    const QString message =
        problems->empty() ? tr("Restored %1 items to their original locations.").arg(itemCount)
                          : tr("Restored with %1 problems (originals occupied or missing).")
                                .arg(problems->size());
    RemovalActions::_snack(page, message);
}

}  // namespace vantorra
