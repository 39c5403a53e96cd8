// Times the Cleanup screen's findings list with very large plans: opening a group of every
// finding, ticking one item, "Select all", scrolling to the end and folding the group again.
// Usage: cleanup_list_ui_bench [COUNT...]   (default 50000 150000). Runs offscreen.
#include "features/cleanup/cleanup_page.h"
#include "features/cleanup/findings_list.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vantorra;

namespace {

// Runs `step`, then lets the list lay itself out and paint, as the window would.
double timed(QListView* list, const std::function<void()>& step) {
    QElapsedTimer t;
    t.start();
    step();
    // Work the step left queued, such as posted layout requests, runs here, so its cost counts
    // toward this step instead of spilling into the next one.
    QCoreApplication::processEvents();
    // repaint() paints before it returns; update() would only queue the paint and leave it out of
    // the measured time.
    list->viewport()->repaint();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

std::vector<Finding> manyFindings(const std::string& root, int count) {
    std::vector<Finding> out;
    out.reserve(static_cast<size_t>(count));
    const QDateTime old = QDateTime::currentDateTime().addDays(-400);
    for (int i = 0; i < count; ++i) {
        Finding f;
        f.id = Finding::detectorId(i);
        f.category = ClutterCategory::devArtifact;
        // Paths are unique, with a hundred findings to a project folder: i = 250 gives
        // /projects/p2/m250/node_modules.
        f.path = root + "/projects/p" + std::to_string(i / 100) + "/m" + std::to_string(i) +
                 "/node_modules";
        f.name = "node_modules";
        f.sizeBytes = 1000000 + (i * 7919) % 90000000;
        f.fileCount = 100 + i % 1000;
        // Indexes 0, 3, 6 and so on are low and the other two thirds are review, so the plan mixes
        // both tiers.
        f.tier = i % 3 == 0 ? RiskTier::low : RiskTier::review;
        f.description = "Build artifact";
        f.lastModified = old;
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin. A
    // value already set is kept, so the run can also use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Set before the application and its state exist, so whatever looks up HOME later gets the
    // temporary folder, which is deleted when `home` goes out of scope.
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());

    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {50000, 150000};

    std::printf("%-10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "findings", "plan ms", "show ms",
                "expand ms", "tick ms", "selAll ms", "clear ms", "end ms", "fold ms");
    for (int count : counts) {
        const std::string root = home.path().toStdString();
        // State and view are built anew for each count, so no rows or selection carry over from
        // the previous size.
        AppState state(root);
        QElapsedTimer t;
        t.start();
        // The findings are generated inside the timed span, so the plan figure includes
        // manyFindings.
        state.board().apply(manyFindings(root, count), root);
        const double planMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

        t.restart();
        detail::FindingsView view(state);
        // The view is declared after the state and so destroyed first, which also ends this
        // connection.
        QObject::connect(&state, &AppState::changed, &view, &detail::FindingsView::sync);
        view.resize(1100, 900);
        view.show();
        QCoreApplication::processEvents();
        const double showMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        // Comes after the show time is taken: the selection is emptied and pending events drained,
        // so that neither counts toward the expand step.
        state.board().clearSelection();
        QCoreApplication::processEvents();

        auto* list = view.findChild<FindingsListView*>();
        auto* model = qobject_cast<FindingsModel*>(list->model());
        const double expandMs =
            timed(list, [&] { model->setExpanded(ClutterCategory::devArtifact, true); });
        // The median of five rounds, so one hiccup of a busy machine does not decide the figure.
        std::vector<double> ticks, selects, clears;
        // Each round ends by clearing, so the next tick again starts from an empty selection.
        for (int round = 0; round < 5; ++round) {
            // Rows 3 to 7, a different one each round, looked up before the clock starts.
            const auto item = model->itemAt(model->index(3 + round));
            ticks.push_back(timed(list, [&] { state.board().toggleItem(item, true); }));
            selects.push_back(timed(list, [&] { view.selectAll(); }));
            clears.push_back(timed(list, [&] { state.board().clearSelection(); }));
        }
        // Sorts its own copy and takes the middle: index 2 of five values. The list must not be
        // empty.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double tickMs = median(ticks);
        const double selectAllMs = median(selects);
        const double clearMs = median(clears);
        const double endMs = timed(list, [&] { list->scrollToBottom(); });
        // Folds while the list is still scrolled to the end, so this figure depends on the step
        // before it.
        const double foldMs =
            timed(list, [&] { model->setExpanded(ClutterCategory::devArtifact, false); });
        std::printf("%-10d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f\n", count,
                    planMs, showMs, expandMs, tickMs, selectAllMs, clearMs, endMs, foldMs);
        // Shows each row as soon as its count is done, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
