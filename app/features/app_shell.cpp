/*
 * Builds the main layout, a rail and a thin line beside a column of toolbar, removal strip and
 * page stack, and keeps it in step with the shared state. Rail signals go to the state and don't
 * touch the pages directly; the state's change signal then runs one sync that updates the rail,
 * toolbar and visible page.
 */
#include "features/app_shell.h"

#include "elements/removal_progress.h"
#include "elements/scan_toolbar.h"
#include "features/cleanup/cleanup_page.h"
#include "features/history/history_page.h"
#include "features/rail.h"
#include "features/scan_file_actions.h"
#include "features/settings/settings_page.h"
#include "features/visualize/visualize_page.h"
#include "platform/platform_services.h"
#include "state/app_state.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorra {

AppShell::AppShell(AppState& state, const HostServices& services, QWidget* parent)
    : QWidget(parent), _state(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new detail::Rail(services.appInfo, this);
    row->addWidget(_rail);
    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("vline"));
    line->setFixedWidth(1);
    row->addWidget(line);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentColumn"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _toolbar = new ScanToolbar(state, services.folderPicker, content);
    col->addWidget(_toolbar);
    _removal = new RemovalProgressStrip(state.removal(), content);
    col->addWidget(_removal);
    _pages = new QStackedWidget(content);
    _pages->setObjectName(QStringLiteral("pageArea"));
    // The order of these calls fixes the page numbers that sync uses: 0 cleanup, 1 visualize, 2
    // history, 3 settings. A page added or moved here also affects the clamp and the toolbar rule
    // there.
    _pages->addWidget(new CleanupPage(state));
    _pages->addWidget(new VisualizePage(state));
    _pages->addWidget(new HistoryPage(state));
    _pages->addWidget(new SettingsPage(state, services));
    col->addWidget(_pages, 1);
    row->addWidget(content, 1);
    _fileActions = new ScanFileActions(state, this);

    connect(_rail, &detail::Rail::selected, this, [this](int index) { _state.setNav(index); });
    connect(_rail, &detail::Rail::cycleTheme, this, [this] { _state.cycleTheme(); });
    connect(&_state, &AppState::changed, this, &AppShell::sync);
    // No change signal has reached this object yet, so the first page and rail selection are set
    // by hand.
    sync();
}

void AppShell::sync() {
    // An index outside the stack is pulled to the nearest page, so 7 shows settings and -1 shows
    // cleanup.
    const int index = qBound(0, _state.navIndex(), 3);
    _rail->setSelectedIndex(index);
    _rail->setThemeMode(_state.themeMode());
    _toolbar->setVisible(index == 0 || index == 1);
    _pages->setCurrentIndex(index);
}

}  // namespace vantorra
