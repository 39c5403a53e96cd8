// The window's memory at the scale of a real home: opens the whole window offscreen on TREE,
// scans and detects as a user would, then shows Visualize and comes back to Cleanup. Prints the
// resident memory after each step and the peak of the whole run (VmHWM).
// Usage: window_memory_ui_bench TREE   (the 1,000,000-entry bench tree gives ~157,000 findings)
#include "features/app_shell.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

using namespace vantorra;

namespace {

// "VmRSS" or "VmHWM" of this process, in MB.
double statusMb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

void report(const char* step, const QElapsedTimer& clock) {
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("%-34s %7.2f s   resident %7.1f MB   peak so far %7.1f MB   heap in use %7.1f MB\n",
                step, static_cast<double>(clock.nsecsElapsed()) / 1e9, statusMb("VmRSS"),
                statusMb("VmHWM"), static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0);
    std::fflush(stdout);
}

void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TREE\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());
    QElapsedTimer clock;
    clock.start();
    const std::string tree = argv[1];
    AppState state(tree);
    AppShell shell(state, HostServices::defaults());
    shell.resize(1280, 860);
    shell.show();
    settle();
    report("window shown", clock);
    auto scan = state.startScan();
    while (state.scan().phase() == ScanPhase::scanning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    report("scanned", clock);
    auto detect = state.runCleanupScan();
    while (state.detection().detecting() || !state.board().plan())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    report("detected, plan on screen", clock);
    std::printf("%zu findings (room for %zu, %zu bytes each)\n",
                state.board().plan()->items().size(), state.board().sharedFindings()->capacity(),
                sizeof(Finding));
    state.setNav(1);
    settle();
    report("Visualize shown", clock);
    state.setNav(0);
    settle();
    report("back on Cleanup", clock);
    return 0;
}
