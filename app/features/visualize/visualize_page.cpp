/*
 * Shows the scan's current folder as a treemap or a size list under a header and breadcrumb, or a
 * scan screen while there is no result. Changes run together in sync(): the state's signals and
 * the mode setters call it, while drilling and the crumbs act on the scan session, whose change
 * signal is wired to it. sync() refills a view only when a snapshot of the folder differs from the
 * one that view last took. The treemap lives as long as the page; the list is made when needed and
 * dropped on leaving.
 */
#include "features/visualize/visualize_page.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/scan_state.h"
#include "elements/size_list.h"
#include "elements/toggle_switch.h"
#include "elements/treemap.h"
#include "features/visualize/breadcrumb.h"
#include "features/visualize/content_panel.h"
#include "features/visualize/mode_toggle.h"
#include "services/logging.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "util/format.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QAccessible>
#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorra {

VisualizePage::VisualizePage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages);

    _scanState = new ScanStateView(state, tr("Visualize your disk"),
                                   tr("Scan a folder to explore it as a treemap or a descending "
                                      "size list, then select items to act on."),
                                   this);
    _pages->addWidget(_scanState);

    _explorer = new QWidget(this);
    auto* col = new QVBoxLayout(_explorer);
    col->setContentsMargins(32, 28, 32, 20);
    col->setSpacing(0);

    auto* actions = new QWidget(_explorer);
    auto* arow = new QHBoxLayout(actions);
    arow->setContentsMargins(0, 0, 0, 0);
    arow->setSpacing(12);
    _find = ui::button(ui::ButtonKind::outlined, tr("Find things to clean"), IconName::sparkles,
                       actions);
    connect(_find, &QPushButton::clicked, this, [this] { _state.setNav(0); });
    _refresh = ui::button(ui::ButtonKind::outlined, tr("Refresh"), IconName::refresh, actions);
    _refresh->setToolTip(tr("Scan the folder shown again (F5)"));
    connect(_refresh, &QPushButton::clicked, this, &VisualizePage::_refreshShown);
    // Active while the page is shown, wherever the focus is in the window.
    _refreshAction = new QAction(tr("Refresh"), this);
    _refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    _refreshAction->setShortcutContext(Qt::WindowShortcut);
    connect(_refreshAction, &QAction::triggered, this, &VisualizePage::_refreshShown);
    addAction(_refreshAction);
    _toggle = new detail::ModeToggle(actions);
    connect(_toggle, &detail::ModeToggle::modeChanged, this, &VisualizePage::setMode);
    // Apparent sizes or bytes on disk for the treemap and the list; kept between runs.
    _onDiskSwitch = new ToggleSwitch(tr("On disk"), actions);
    _onDiskSwitch->setObjectName(QStringLiteral("onDiskSwitch"));
    _onDiskSwitch->setToolTip(tr("Size entries by the space they take on disk"));
    // The store can be null, and `_onDisk` then keeps its initial value. It is read here because
    // the switch and the canvas take their first state from it.
    if (SettingsStore* settings = _state.ai().settingsStore())
        _onDisk = settings->loadVisualizeOnDisk();
    _onDiskSwitch->setChecked(_onDisk);
    connect(_onDiskSwitch, &ToggleSwitch::clicked, this, [this](bool on) { setOnDisk(on); });
    arow->addWidget(_refresh);
    arow->addWidget(_find);
    arow->addWidget(_onDiskSwitch);
    arow->addWidget(_toggle);
    _header = new PageHeader(tr("Visualize"), QString(), actions, _explorer);
    col->addWidget(_header);
    _imported = ui::label(QString(), TextStyle::bodySmall, Tone::muted, _explorer);
    _imported->setObjectName(QStringLiteral("importedFrom"));
    _imported->setWordWrap(true);
    // File names can hold characters that rich text would take for markup.
    _imported->setTextFormat(Qt::PlainText);
    _imported->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_imported);
    col->addSpacing(20);

    _breadcrumb = new detail::Breadcrumb(state.scan(), _explorer);
    col->addWidget(_breadcrumb);
    col->addSpacing(16);

    _panel = new detail::ContentPanel(_explorer);
    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    _panelStack = new QStackedWidget(_panel);
    panelLayout->addWidget(_panelStack);

    auto* emptyHost = new QWidget(_panelStack);
    auto* emptyCol = new QVBoxLayout(emptyHost);
    _empty = new EmptyState(IconName::folderOff, tr("Empty folder"),
                            tr("This folder has no measurable contents."), nullptr, emptyHost);
    emptyCol->addStretch(1);
    emptyCol->addWidget(_empty, 0, Qt::AlignHCenter);
    emptyCol->addStretch(1);
    // Added first, so this is index 0 of the stack, which _showContent() selects by number.
    _panelStack->addWidget(emptyHost);

    _canvasHost = new QWidget(_panelStack);
    auto* canvasCol = new QVBoxLayout(_canvasHost);
    canvasCol->setContentsMargins(11, 11, 11, 11);  // 12 from the panel's edge, its border included
    _canvas = new TreemapCanvas(_canvasHost);
    _canvas->setOnDrill([this](const FsNode& node) { _state.scan().drillInto(node); });
    _canvas->setOnDisk(_onDisk);
    canvasCol->addWidget(_canvas);
    _panelStack->addWidget(_canvasHost);
    col->addWidget(_panel, 1);
    col->addSpacing(12);

    _hint = ui::label(QString(), TextStyle::labelSmall, Tone::muted, _explorer);
    col->addWidget(_hint);
    _notScanned = ui::label(QString(), TextStyle::labelSmall, Tone::muted, _explorer);
    _notScanned->setObjectName(QStringLiteral("notScanned"));
    _notScanned->setWordWrap(true);
    _notScanned->setTextFormat(Qt::PlainText);
    col->addWidget(_notScanned);
    _pages->addWidget(_explorer);

    // The toggle is set directly because the page's own setMode() returns early for the mode it
    // already holds.
    _toggle->setMode(_mode);
    // What it shows: the scan and its size list, the busy flags that disable its actions, and
    // the refresh and navigation kept on the state itself; not findings, ticks or AI.
    connect(&_state.scan(), &ScanSession::changed, this, &VisualizePage::sync);
    connect(&_state.detection(), &DetectionRunner::changed, this, &VisualizePage::sync);
    connect(&_state.removal(), &RemovalDesk::changed, this, &VisualizePage::sync);
    connect(&_state, &AppState::ownChanged, this, &VisualizePage::sync);
    // Picks the right screen at once, without waiting for a first signal.
    sync();
}

// The on-disk figure needs both the switch and a known value: a node without `diskBytes` gets the
// shorter text even with the switch on. The disk part is added only when the session has usage
// figures.
QString VisualizePage::_subtitle(const AppState& state, const FsNode& node, bool onDisk) {
    QString text =
        onDisk && node.diskBytes
            ? tr("%1 apparent · %2 on disk · %3 files")
                  .arg(qs(Format::bytes(node.sizeBytes)), qs(Format::bytes(*node.diskBytes)),
                       qs(Format::count(node.fileCount)))
            : tr("%1 apparent · %2 files")
                  .arg(qs(Format::bytes(node.sizeBytes)), qs(Format::count(node.fileCount)));
    if (const auto disk = state.scan().diskUsage()) {
        text += tr("   ·   Disk: %1 used of %2 (%3 free)")
                    .arg(qs(Format::bytes(disk->usedBytes)), qs(Format::bytes(disk->totalBytes)),
                         qs(Format::bytes(disk->freeBytes)));
    }
    return text;
}

// Lists each unscanned path with its reason, joined by dots. With no such path the result is
// empty, which sync() takes as the sign to hide the label.
QString VisualizePage::notScannedText(const std::vector<FsNode>& unscanned) {
    QStringList parts;
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // left as it is.
    for (const FsNode& n : unscanned)
        parts << tr("%1 (%2)").arg(qs(n.path), coreText(unscannedLabel(n.unscanned)));
    if (parts.isEmpty()) return {};
    return tr("Not scanned: %1").arg(parts.join(QStringLiteral(" · ")));
}

// Joins the file name with the program name and date where these are known, so a source without
// either gives just "Imported from" and the file. Without an import the text is empty and sync()
// hides the label.
QString VisualizePage::importedText(const std::optional<ImportedFrom>& from) {
    if (!from) return {};
    QStringList parts{tr("Imported from %1").arg(qs(from->file))};
    if (!from->progname.empty()) parts << qs(from->progname);
    if (from->date) parts << qs(Format::date(*from->date));
    return parts.join(QStringLiteral(" · "));
}

bool VisualizePage::_showsScanState() const {
    return _pages->currentWidget() == _scanState;
}

void VisualizePage::_refreshShown() {
    const auto current = _state.scan().currentNode();
    // The button's enabled state carries the rule worked out in sync(), so a call while a refresh,
    // removal or detection is running does nothing.
    if (!current || !_refresh->isEnabled()) return;
    detach(SizeListView::refresh(_state, current->path), "folder refresh");
}

// Takes down what decides whether a view must be filled again: the index version, the folder's
// identity and totals, and each child's path and size in order. A child that grows from 10 to 12
// bytes thus makes the snapshots differ. Sizes on disk are not included; setOnDisk() updates the
// canvas and drops the list itself.
VisualizePage::Shown VisualizePage::_shownOf(const FsNode& node, std::uint64_t indexVersion) {
    Shown s;
    s.indexVersion = indexVersion;
    s.path = node.path;
    s.id = node.id;
    s.size = node.sizeBytes;
    s.files = node.fileCount;
    s.dirs = node.dirCount;
    s.children.reserve(node.children.size());
    // A child without a path is identified by its name.
    for (const auto& c : node.children)
        s.children.emplace_back(c.path.empty() ? c.name : c.path, c.sizeBytes);
    return s;
}

void VisualizePage::setOnDisk(bool onDisk) {
    // A call that does not come from the switch leaves it out of step, so it is matched before the
    // early return.
    if (_onDiskSwitch->isChecked() != onDisk) _onDiskSwitch->setChecked(onDisk);
    if (onDisk == _onDisk) return;
    _onDisk = onDisk;
    if (SettingsStore* settings = _state.ai().settingsStore()) {
        // A failed save is logged and goes no further: the views below still change, and only the
        // stored choice stays behind.
        try {
            settings->saveVisualizeOnDisk(onDisk);
        } catch (const std::exception& e) {
            Log::warn(std::string("Visualize size mode not saved: ") + e.what());
        }
    }
    _canvas->setOnDisk(onDisk);
    // The list orders its rows when it reads them: a new one in the new order.
    _dropList();
    sync();
}

void VisualizePage::setMode(ViewMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    _toggle->setMode(mode);
    // The treemap has no use for the list, so it goes, along with what was expanded. In the other
    // direction sync() reaches _showContent(), which makes a new one.
    if (mode == ViewMode::treemap) _dropList();
    sync();
}

void VisualizePage::_dropList() {
    if (!_list) return;
    _list->hide();
    // Deletion waits for the event loop because a signal from inside the list may have led here.
    // Clearing the pointer and the snapshot makes _showContent() build and fill a fresh list next
    // time.
    _list->deleteLater();
    _list = nullptr;
    _listShown.reset();
}

void VisualizePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen (not a minimised window) forgets what was expanded.
    if (!event->spontaneous()) _dropList();
}

void VisualizePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent() dropped the list, and returning to the page need not bring a change signal, so
    // it is made again here.
    if (_mode == ViewMode::list && !_list) sync();
}

void VisualizePage::sync() {
    const auto current = _state.scan().currentNode();
    if (!_state.scan().scanResult() || !current) {
        _pages->setCurrentWidget(_scanState);
        _dropList();  // off the screen until a scan finishes
        // With no path remembered, the first folder of the next scan counts as a start, not as a
        // move to announce.
        _announcedPath.clear();
        return;
    }
    _pages->setCurrentWidget(_explorer);
    const FsNode& node = *current;
    _header->subtitleLabel()->setText(_subtitle(_state, node, _onDisk));
    const QString imported = importedText(_state.scan().imported());
    _imported->setText(imported);
    _imported->setAccessibleName(imported);
    _imported->setVisible(!imported.isEmpty());
    const QString notScanned = notScannedText(_state.scan().unscanned());
    _notScanned->setText(notScanned);
    _notScanned->setVisible(!notScanned.isEmpty());
    _canvas->setUnscanned(_state.scan().unscanned());
    _breadcrumb->sync();
    // One thing at a time: a refresh waits for scans, detection and removals, and they for it.
    const bool canRefresh =
        !_state.refreshing() && !_state.removal().removing() && !_state.detection().detecting();
    // The F5 action has its own enabled state, so it is switched along with the button.
    _refresh->setEnabled(canRefresh);
    _refreshAction->setEnabled(canRefresh);
    _showContent(node, _shownOf(node, _state.indexVersion()));
    // Has to follow the breadcrumb and the content, since it chains the crumbs now present and the
    // view now in the panel.
    _orderTabs();
    _announceFolder(node);
}

// Tells assistive technology about a move between folders, judged by the trail's length: going
// from two crumbs to three reads "Drilled into", from three to one "Back to". The same path again
// says nothing, so syncs for other reasons stay silent.
void VisualizePage::_announceFolder(const FsNode& node) {
    if (node.path == _announcedPath) return;
    const std::size_t depth = _state.scan().breadcrumb().size();
    const bool first = _announcedPath.empty();  // a scan just shown: nothing moved
    const bool deeper = depth > _announcedDepth;
    // Stored after `first` and `deeper` were taken from the old values, and before the return, so
    // the next move is compared with this folder.
    _announcedPath = node.path;
    _announcedDepth = depth;
    if (first) return;
    const QString name = QString::fromStdString(node.name.empty() ? node.path : node.name);
    _where = (deeper ? tr("Drilled into %1") : tr("Back to %1")).arg(name);
    _describePanels();
}

// Puts the last move on the canvas and, if there is one, the list's tree. A panel that already has
// the text is skipped and sends no second event.
void VisualizePage::_describePanels() {
    for (QWidget* panel :
         {static_cast<QWidget*>(_canvas), _list ? static_cast<QWidget*>(_list->tree()) : nullptr}) {
        if (!panel || panel->accessibleDescription() == _where) continue;
        panel->setAccessibleDescription(_where);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(panel, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void VisualizePage::_orderTabs() {
    // Crumbs and the list are made after the rest; keep Tab following the screen top to bottom.
    QList<QWidget*> chain{_refresh, _find, _onDiskSwitch, _toggle->treemapSegment(),
                          _toggle->listSegment()};
    // crumb() returns null past the last one, which ends the loop. Crumbs that Tab does not reach
    // are left out.
    for (int i = 0; QWidget* crumb = _breadcrumb->crumb(i); ++i)
        if (crumb->focusPolicy() & Qt::TabFocus) chain << crumb;
    // Only the view on screen joins the chain; for an empty folder neither does.
    if (_panelStack->currentWidget() == _canvasHost) {
        chain << _canvas;
    } else if (_list && _panelStack->currentWidget() == _list) {
        chain << _list->selectAllButton() << _list->clearButton() << _list->tree()
              << _list->revealButton() << _list->binButton() << _list->quarantineButton()
              << _list->deleteButton();
    }
    // Links neighbours in pairs, so a chain of six widgets takes five calls.
    for (int i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void VisualizePage::_showContent(const FsNode& node, const Shown& shown) {
    _hint->setText(_mode == ViewMode::treemap
                       ? tr("Click a folder to drill in · hover for details")
                       : tr("Click a row to expand · double-click a folder to drill in"));
    if (node.children.empty()) {
        // The canvas, the list and their snapshots are left alone, so going back to the folder
        // they hold needs no refill.
        _panelStack->setCurrentIndex(0);
        return;
    }
    if (_mode == ViewMode::treemap) {
        // sync() also runs when only a busy flag changes; the comparison spares the canvas a new
        // node then.
        if (!_canvasShown || !(*_canvasShown == shown)) {
            _canvas->setNode(node);
            _canvasShown = shown;
        }
        _panelStack->setCurrentWidget(_canvasHost);
        return;
    }
    if (!_list) {
        _list = new SizeListView(
            _state, [this](const FsNode& n) { _state.scan().drillInto(n); },
            [this](FsNode& n) { return _state.scan().childrenOf(n); }, _panelStack);
        // Has to come before setFolder(), because the list settles its order as it reads the rows.
        _list->setOnDisk(_onDisk);
        _panelStack->addWidget(_list);
        _list->setFolder(node);
        _listShown = shown;
        // A list made after the last move has no description yet, so it gets the current one here.
        _describePanels();
    } else if (!_listShown || !(*_listShown == shown)) {
        _list->setFolder(node);
        _listShown = shown;
    } else {
        // The folder is unchanged, so the list is not given it again and only brings itself up to
        // date.
        _list->sync();
    }
    _panelStack->setCurrentWidget(_list);
}

// Backspace goes up one folder. With three crumbs the current one is index 2, so n - 2 gives 1,
// its parent. At the root n is 1 and nothing moves, but the key still counts as handled; on the
// scan screen it goes to the base class.
void VisualizePage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace && !_showsScanState()) {
        const int n = static_cast<int>(_state.scan().breadcrumb().size());
        if (n > 1) _state.scan().breadcrumbTo(n - 2);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vantorra
