#pragma once

#include <QWidget>

class QStackedWidget;

namespace vantorra {

class AppState;
struct HostServices;
class RemovalProgressStrip;
class ScanFileActions;
class ScanToolbar;

namespace detail {

class Rail;

}  // namespace detail

// The page frame: rail, a 1-point line, and the content column (the scan toolbar on Cleanup
// and Visualize, then the page area that keeps all four pages alive).
class AppShell : public QWidget {
    Q_OBJECT
public:
    // The screens that pick folders or show the version take them from `services`.
    AppShell(AppState& state, const HostServices& services, QWidget* parent = nullptr);
    void sync();

    // "Open Scan File…" and "Export Scan…", for the window's File menu.
    ScanFileActions* fileActions() const { return _fileActions; }

private:
    AppState& _state;
    ScanFileActions* _fileActions;
    detail::Rail* _rail;
    ScanToolbar* _toolbar;
    RemovalProgressStrip* _removal;
    QStackedWidget* _pages;
};

}  // namespace vantorra
