#pragma once

#include "features/visualize/mode_toggle.h"
#include "models/fs_node.h"
#include "state/scan_session.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantorra {

class AppState;
class EmptyState;
class PageHeader;
class ScanStateView;
class SizeListView;
class ToggleSwitch;
class TreemapCanvas;

namespace detail {

class Breadcrumb;
class ModeToggle;

}  // namespace detail

// Visualize — explores the finished scan as a treemap or a size list; until then the scan
// state view.
class VisualizePage : public QWidget {
    Q_OBJECT
public:
    using ViewMode = detail::ViewMode;

    explicit VisualizePage(AppState& state, QWidget* parent = nullptr);
    void sync();

    void setMode(ViewMode mode);
    // Sizes the treemap and the list by bytes on disk, or not; saved in the preferences.
    void setOnDisk(bool onDisk);
    // "Imported from {file} · {progname} · {date}" for an imported scan; "" otherwise.
    static QString importedText(const std::optional<ImportedFrom>& from);
    // The line under the hint naming the folders the scan did not enter; "" for none.
    static QString notScannedText(const std::vector<FsNode>& unscanned);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether the scan state view is shown instead of the explorer.
    bool _showsScanState() const;
    static QString _subtitle(const AppState& state, const FsNode& node, bool onDisk);

    // What the shown folder looked like, to tell a new folder object from the same one.
    struct Shown {
        std::string path;
        std::int64_t id = -1, size = -1, files = -1, dirs = -1;
        std::uint64_t indexVersion = 0;  // a refresh may change rows below without the totals
        std::vector<std::pair<std::string, std::int64_t>> children;
        bool operator==(const Shown&) const = default;
    };
    static Shown _shownOf(const FsNode& node, std::uint64_t indexVersion);
    void _refreshShown();
    void _showContent(const FsNode& node, const Shown& shown);
    // The list goes, and its expanded folders with it; the next list starts with none open.
    void _dropList();
    void _orderTabs();
    // Says to assistive tools where the view went when the folder shown changes: the shown
    // panel's description becomes "Drilled into {folder}" or "Back to {folder}".
    void _announceFolder(const FsNode& node);
    void _describePanels();

    AppState& _state;
    ViewMode _mode = ViewMode::treemap;
    QStackedWidget* _pages;
    ScanStateView* _scanState;
    QWidget* _explorer;
    PageHeader* _header;
    QPushButton* _find;
    QPushButton* _refresh;
    QAction* _refreshAction;
    detail::ModeToggle* _toggle;
    ToggleSwitch* _onDiskSwitch;
    bool _onDisk = false;
    detail::Breadcrumb* _breadcrumb;
    QWidget* _panel;
    QStackedWidget* _panelStack;
    EmptyState* _empty;
    QWidget* _canvasHost;
    TreemapCanvas* _canvas;
    QPointer<SizeListView> _list;
    QLabel* _imported;
    QLabel* _hint;
    QLabel* _notScanned;
    std::optional<Shown> _canvasShown;
    std::optional<Shown> _listShown;
    std::string _announcedPath;  // the folder last shown; empty before a scan is
    std::size_t _announcedDepth = 0;
    QString _where;  // what the panels' description says
};

}  // namespace vantorra
