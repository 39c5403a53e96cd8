#include "main_window.h"

#include "features/app_host.h"
#include "features/app_shell.h"
#include "features/scan_file_actions.h"
#include "features/vantorra_app.h"
#include "ui_main_window.h"

#include <QApplication>

namespace vantorra {

MainWindow::MainWindow(const HostServices& services, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), _ui(std::make_unique<Ui::MainWindow>()) {
    _ui->setupUi(this);
    _awake(services);
}

MainWindow::~MainWindow() = default;

void MainWindow::_awake(const HostServices& services) {
    // 1. The view that runs the library, which hands it the platform services.
    _host = new AppHostView(services, this);
    // 2. The frame the interface description gave the window.
    const QRect frame = geometry();
    // 3. Install it as the window's content (replacing the placeholder from the .ui file).
    setCentralWidget(_host);
    // 4. Installing content may resize the window to it; put the described frame back.
    setGeometry(frame);
    connect(_ui->actionQuit, &QAction::triggered, qApp, &QApplication::quit);
    // 5. The library's file actions go into the File menu once it runs.
    connect(_host, &AppHostView::appStarted, this, [this] {
        const ScanFileActions* actions = _host->app()->shell()->fileActions();
        _ui->menuFile->insertAction(_ui->actionQuit, actions->openAction());
        _ui->menuFile->insertAction(_ui->actionQuit, actions->exportAction());
        _ui->menuFile->insertSeparator(_ui->actionQuit);
    });
}

}  // namespace vantorra
