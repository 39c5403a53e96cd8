#pragma once

#include "platform/platform_services.h"

#include <QMainWindow>
#include <memory>

namespace Ui {
class MainWindow;
}

namespace vantorra {

class AppHostView;

// The one main window. Built from main_window.ui (menu bar, initial frame); its content is
// the view that runs the application library with `services`.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const HostServices& services, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = {});
    ~MainWindow() override;

    AppHostView* host() const { return _host; }

private:
    void _awake(const HostServices& services);

    std::unique_ptr<Ui::MainWindow> _ui;
    AppHostView* _host = nullptr;
};

}  // namespace vantorra
