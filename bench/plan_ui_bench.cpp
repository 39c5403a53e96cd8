// The whole window with a very large plan: scans a tree that gives COUNT temporary-file
// findings and detects them, then times, on the Cleanup screen, "Select all", "Clear" and
// opening "Preview → Quarantine" (until the dialog has painted), each from the click to the
// window's next idle turn, REPEAT times, with the findings' group folded and then open;
// medians and extremes are printed.
// Usage: plan_ui_bench DIR [COUNT] [REPEAT]   (default 150000 5). DIR is emptied first.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "features/app_shell.h"
#include "features/cleanup/cleanup_page.h"
#include "features/cleanup/findings_list.h"
#include "features/cleanup/findings_model.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "temp_files_tree.h"
#include "theme/app_theme.h"
#include "window_findings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vantorra;

namespace {

QPushButton* buttonNamed(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

QDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Milliseconds from `step` until the events it caused are handled and the window painted.
double timed(QWidget& window, const std::function<void()>& step,
             const std::function<bool()>& done = {}) {
    QElapsedTimer t;
    t.start();
    step();
    do {
        QCoreApplication::processEvents();
    } while (done && !done());
    window.repaint();
    if (QDialog* d = openDialog()) d->repaint();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-24s median %7.1f ms  (%.1f-%.1f)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [COUNT] [REPEAT]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string base = std::filesystem::absolute(argv[1]).string();
    const int count = argc > 2 ? std::atoi(argv[2]) : 150000;
    const int repeat = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    std::filesystem::remove_all(base);
    const std::string home = base + "/home";
    const std::string work = home + "/work";
    std::filesystem::create_directories(home + "/tmp");
    qputenv("HOME", home.c_str());
    qputenv("TMPDIR", (home + "/tmp").c_str());
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());
    bench::makeTempFiles(work, count);

    AppState state(work);
    AppShell shell(state, HostServices::defaults());
    shell.resize(1280, 860);
    shell.show();
    bench::scanAndDetect(state);
    std::printf("%zu findings\n", state.board().plan()->items().size());
    QCoreApplication::processEvents();

    QPushButton* selectAll = buttonNamed(shell, QStringLiteral("Select all"));
    QPushButton* clear = buttonNamed(shell, QStringLiteral("Clear"));
    QPushButton* preview = buttonNamed(shell, QStringLiteral("Preview → Quarantine"));
    if (!selectAll || !clear || !preview) {
        std::fprintf(stderr, "the Cleanup screen's buttons were not found\n");
        return 1;
    }
    auto rounds = [&](const char* how) {
        std::vector<double> selects, clears, previews;
        for (int i = 0; i < repeat; ++i) {
            selects.push_back(timed(shell, [&] { selectAll->click(); }));
            previews.push_back(timed(
                shell, [&] { preview->click(); }, [] { return openDialog() != nullptr; }));
            if (QDialog* d = openDialog()) d->reject();
            QCoreApplication::processEvents();
            clears.push_back(timed(shell, [&] { clear->click(); }));
        }
        std::printf("group %s:\n", how);
        report("  Select all", selects);
        report("  Preview opened", previews);
        report("  Clear", clears);
    };
    rounds("folded");
    auto* list = shell.findChild<FindingsListView*>();
    if (!list) return 1;
    qobject_cast<FindingsModel*>(list->model())->setExpanded(ClutterCategory::temp, true);
    QCoreApplication::processEvents();
    rounds("open");
    return 0;
}
