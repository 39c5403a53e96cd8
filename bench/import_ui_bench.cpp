// Opens an ncdu/gdu export in the window through "Open Scan File…", offscreen, and reports how
// long the import took and the longest time the event loop went without a turn meanwhile.
//
//   import_ui_bench FILE
// Run it under `/usr/bin/time -v` for the peak memory. Uses a private HOME.
#include "elements/read_only_paths.h"
#include "event_loop_heartbeat.h"
#include "features/app_shell.h"
#include "features/scan_file_actions.h"
#include "features/vantorra_app.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "state/scan_session.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace vantorra;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: import_ui_bench FILE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication qapp(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    file_choice::setChooser([file](QWidget*, file_choice::Mode, const QString&, const QString&) {
        return std::optional<QString>(file);
    });

    AppState state(home.path().toStdString(), ThemeMode::light);
    VantorraApp app(state, HostServices::defaults());
    app.resize(1240, 820);
    app.show();
    QApplication::processEvents();

    bench::Heartbeat beat;
    QElapsedTimer clock;
    beat.start();
    clock.start();
    app.shell()->fileActions()->openAction()->trigger();
    QApplication::processEvents();
    while (state.importing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // The Visualize screen shown with the imported root.
    QApplication::processEvents();
    beat.stop();
    if (!state.scan().readOnly()) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    std::printf("import %.2f s · longest event-loop gap %.0f ms · gaps over 50 ms: %d\n", seconds,
                static_cast<double>(beat.longestNs) / 1e6, beat.over50);
    file_choice::setChooser(nullptr);
    return 0;
}
