// Times the Visualize screen's interactive paths on real scans, offscreen:
//   1. treemap layout + paint of 501 tiles (and a hover repaint);
//   2. expanding a folder of 500 children in the size list (index read included) and ticking a row;
//   3. "Select all in view" over 20,000 visible rows, with the screen's update;
//   4. drilling into folders of a large scanned tree (index read, screen update and paint).
//
//   visualize_ui_bench [TREE] [RUNS]
// TREE: a folder to scan for step 4 (e.g. one made by `make_tree DIR 1000000`); without it the
// bench's own 120,500-entry tree is used. Prints medians and 95th percentiles in milliseconds.
#include "elements/size_list.h"
#include "elements/treemap.h"
#include "features/visualize/visualize_page.h"
#include "services/scan/scan_store.h"
#include "state/app_state.h"
#include "state/scan_session.h"
#include "support/size_list_rows.h"
#include "theme/app_theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace vantorra;

namespace {

// Shared by all the benches: each timed run pushes one value, and report() prints and empties the
// list. A timed loop therefore has to be followed by its report() before another loop starts, or
// the CPU figures of two measurements mix.
std::vector<double> g_cpu;  // CPU times of the samples being collected

struct Stats {
    double median = 0, p95 = 0, max = 0;
};

// Takes its samples by value because it sorts them. An empty list returns zeros before any
// indexing. An even count averages the two middle samples. The p95 index is the count times 0.95,
// rounded down: 60 samples give index 57, the 58th smallest, while 5 samples give index 4, which
// is the maximum.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Stats s;
    if (v.empty()) return s;
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 =
        v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * 0.95))];
    s.max = v.back();
    return s;
}

// The target is printed beside the figures for the reader to compare; exceeding it does not change
// the exit code.
void report(const char* what, const std::vector<double>& ms, double target) {
    const Stats s = stats(ms);
    const Stats c = stats(g_cpu);
    std::printf(
        "%-60s wall median %7.2f p95 %7.2f | cpu median %7.2f p95 %7.2f ms (target < %g ms, %zu "
        "runs)\n",
        what, s.median, s.p95, c.median, c.p95, target, ms.size());
    std::fflush(stdout);
    g_cpu.clear();
}

// Counts the calling thread alone, so work done on other threads shows up in the wall time but not
// here.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall time and this thread's CPU time together: on a shared, busy machine the CPU time is
// what the work itself costs.
class Stopwatch {
public:
    void start() {
        _wall.start();
        _cpu = threadCpuMs();
    }
    qint64 nsecsElapsed() const { return _wall.nsecsElapsed(); }
    double cpuMs() const { return threadCpuMs() - _cpu; }

private:
    QElapsedTimer _wall;
    double _cpu = 0;
};

// Goes through nanoseconds to keep fractions of a millisecond, which matter for steps this short.
double msSince(const Stopwatch& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Handling one event can post others, such as a layout request followed by a paint, so several
// passes are made. Called outside the timed sections, it keeps leftover work from being charged to
// the next sample.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// ftruncate sets the length without writing data, so the files have the apparent sizes the scan
// needs while taking up hardly any disk space. A file that cannot be created ends the bench, since
// the tree would be incomplete.
void makeFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    if (size > 0 && ::ftruncate(fd, size) != 0) std::perror("ftruncate");
    ::close(fd);
}

// root/wide: 500 files; root/dNN (40 of them): 500 files each; root/flat: 100,000 small files.
void makeTree(const std::string& root) {
    // The fixed seed gives the same sizes on every run, so results can be compared. Sizes run from
    // 1 to 20 bytes in flat, 1,000 to 900,999 in wide and 100 to 50,099 in the dNN folders.
    std::mt19937_64 rng(7);
    ::mkdir((root + "/flat").c_str(), 0755);
    for (int i = 0; i < 100000; ++i)
        makeFile(root + "/flat/x" + std::to_string(i), static_cast<off_t>(1 + rng() % 20));
    ::mkdir((root + "/wide").c_str(), 0755);
    for (int i = 0; i < 500; ++i)
        makeFile(root + "/wide/w" + std::to_string(i), static_cast<off_t>(1000 + rng() % 900000));
    for (int d = 0; d < 40; ++d) {
        const std::string dir = root + "/d" + std::to_string(100 + d);
        ::mkdir(dir.c_str(), 0755);
        for (int i = 0; i < 500; ++i)
            makeFile(dir + "/f" + std::to_string(i), static_cast<off_t>(100 + rng() % 50000));
    }
}

// Pumps the event loop until the scan leaves the scanning phase, since its progress reaches the
// state through this thread's events. Any end other than done exits the process, so callers always
// receive a state with a finished scan.
std::unique_ptr<AppState> scan(const std::string& root, double* seconds) {
    auto state = std::make_unique<AppState>(root, ThemeMode::light);
    Stopwatch t;
    t.start();
    auto task = state->startScan();
    while (state->scan().phase() == ScanPhase::scanning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    *seconds = msSince(t) / 1000;
    if (state->scan().phase() != ScanPhase::done) {
        std::fprintf(
            stderr, "scan of %s failed: %s\n", root.c_str(),
            state->scan().scanError() ? state->scan().scanError()->toStdString().c_str() : "?");
        std::exit(1);
    }
    return state;
}

void benchTreemap(int runs) {
    std::mt19937_64 rng(11);
    FsNode folder;
    folder.isDir = true;
    for (int i = 0; i < 500; ++i) {
        FsNode c;
        c.name = "entry-" + std::to_string(i) + ".bin";
        c.path = "/bench/" + c.name;
        c.isDir = i % 3 == 0;
        // Sizes fall off steeply, as in a real folder: about 1,000 MB for i = 0, 467 MB for i = 1
        // and 1 MB for i = 499. The random part under 1,000 bytes varies the smaller digits.
        c.sizeBytes = static_cast<std::int64_t>(1e9 / std::pow(i + 1, 1.1)) +
                      static_cast<std::int64_t>(rng() % 1000);
        folder.sizeBytes += c.sizeBytes;
        folder.children.push_back(c);
    }
    // The rollup is the 501st child, which is why 501 tiles are expected below. Its size has to be
    // added to the folder's total as well, because the painter is given that total.
    FsNode rollup;
    rollup.name = "1200 smaller items";
    rollup.isRollup = true;
    rollup.sizeBytes = 4000000;
    folder.sizeBytes += rollup.sizeBytes;
    folder.children.push_back(rollup);

    const QSize size(1200, 760);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> full, hover, layoutMs;
    for (int r = 0; r < runs; ++r) {
        Stopwatch t;
        t.start();
        const auto tiles = squarify(folder.children, QRectF(QPointF(0, 0), QSizeF(size)));
        // Read while the watch keeps running, so the full sample taken after painting includes
        // this layout time.
        layoutMs.push_back(msSince(t));
        image.fill(Qt::transparent);
        QPainter p(&image);
        detail::TreemapPainter(tiles, folder.sizeBytes, -1, false).paint(p);
        // Painting is ended before the watch is read, so that the sample holds all of it.
        p.end();
        full.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
        if (tiles.size() != 501) std::fprintf(stderr, "unexpected tile count %zu\n", tiles.size());
    }
    report("treemap: layout + paint of 501 tiles", full, 8);
    std::printf("  of which layout %.2f ms (median)\n", stats(layoutMs).median);

    TreemapCanvas canvas;
    canvas.resize(size);
    canvas.setNode(folder);
    // The canvas has to be visible, because repaint() does nothing on a hidden widget.
    canvas.show();
    settle();
    for (int r = 0; r < runs; ++r) {
        // Each run moves to the next tile, so the hovered tile changes every time; the modulo
        // wraps around when there are more runs than tiles.
        const auto& tile = canvas.tiles()[static_cast<std::size_t>(r) % canvas.tiles().size()];
        Stopwatch t;
        t.start();
        QMouseEvent move(QEvent::MouseMove, tile.rect.center(),
                         canvas.mapToGlobal(tile.rect.center()), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move before returning, and repaint() paints at once where
        // update() would only queue it. Both costs therefore fall inside the sample.
        QApplication::sendEvent(&canvas, &move);
        canvas.repaint();
        hover.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
    }
    report("treemap: hover (hit test + repaint with tooltip)", hover, 8);
    std::printf("  layouts made during %d hovers: %d (only the first one)\n", runs,
                canvas.layoutCount());
}

void benchList(AppState& state, const std::string& root, int runs) {
    FsNode wide = *state.scan().store()->nodeByPath(root + "/wide");
    std::vector<double> expand, openMs, paintMs, tickMs;
    for (int r = 0; r < runs; ++r) {
        // A new list for each run, so no expanded row or loaded child carries over from the run
        // before.
        SizeListView list(
            state, [&](const FsNode& n) { state.scan().drillInto(n); },
            [&](FsNode& n) { return state.scan().childrenOf(n); });
        // No page surrounds the list here, so the bench connects the state's change signal to it
        // directly.
        QObject::connect(&state, &AppState::changed, &list, &SizeListView::sync);
        list.resize(1000, 700);
        list.setFolder(
            *state.scan().currentNode());  // a fresh root: "wide" is read from the index again
        list.show();
        settle();
        // Each run ticks its row starting from an empty selection; otherwise the row would already
        // be selected from the second run on.
        state.scan().clearSelectedPaths();
        Stopwatch t;
        t.start();
        list.toggleExpanded(wide.path);
        // The readings are cumulative on one watch and are split by subtraction below: opened at 4
        // ms, painted at 9 and finished at 11 means 4 for opening, 5 for painting and 2 for the
        // tick.
        const double opened = msSince(t);
        list.tree()->viewport()->repaint();
        const double painted = msSince(t);
        const auto rows = test::shownRows(list);
        state.scan().setSelected(rows[1].node->path, true);
        list.tree()->viewport()->repaint();
        expand.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
        openMs.push_back(opened);
        paintMs.push_back(painted - opened);
        tickMs.push_back(expand.back() - painted);
        // The tree's root holds 42 folders and wide holds 500 files, so a much shorter list means
        // the folder did not open and the sample timed less work than its label says.
        if (rows.size() < 541) std::fprintf(stderr, "expansion showed %zu rows\n", rows.size());
    }
    report("size list: expand a folder of 500 (index read) + tick a row", expand, 16);
    std::printf("  of which: read + open %.2f ms, paint %.2f ms, tick + paint %.2f ms (medians)\n",
                stats(openMs).median, stats(paintMs).median, stats(tickMs).median);
}

void benchSelectAll(AppState& state, int runs) {
    VisualizePage page(state);
    page.resize(1200, 800);
    page.show();
    page.setMode(VisualizePage::ViewMode::list);
    settle();
    SizeListView* list = page.findChild<SizeListView*>();
    // The range is evaluated once, before the first toggle, so the folders shown at the start are
    // opened and not those that appear inside them.
    for (const auto& row : test::shownRows(*list))
        if (row.node->isDir) list->toggleExpanded(row.node->path);
    settle();
    const std::size_t visible = test::shownRows(*list).size();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // Clearing and its follow-up events stay outside the watch, and every click then has the
        // whole list to select.
        state.scan().clearSelectedPaths();
        settle();
        Stopwatch t;
        t.start();
        list->selectAllButton()->click();  // selection, the page's update, header and action bar
        list->tree()->viewport()->repaint();
        times.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
    }
    // The row count is known only at run time, so the label is built here. Even a 20-digit count
    // makes 68 characters, which fits.
    char what[96];
    std::snprintf(what, sizeof what, "size list: Select all in view over %zu visible rows",
                  visible);
    report(what, times, 100);
    // The state is shared with the benches that follow, so it is handed back with nothing
    // selected.
    state.scan().clearSelectedPaths();
}

// Drilling into one folder, again and again (each time a fresh node, so its children are read).
void benchDrillInto(AppState& state, const std::string& path, const char* label, int runs) {
    VisualizePage page(state);
    page.resize(1200, 800);
    page.show();
    settle();
    auto* canvas = page.findChild<TreemapCanvas*>();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // Looked up before the watch starts, so the path lookup is not part of the drill-in time.
        FsNode target = *state.scan().store()->nodeByPath(path);
        Stopwatch t;
        t.start();
        state.scan().drillInto(target);
        canvas->repaint();
        times.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
        // Checks that flat's 100,000 files were drawn as 501 tiles. One check is enough, as every
        // run opens the same path.
        if (r == 0 && canvas->tiles().size() != 501)
            std::fprintf(stderr, "expected 501 tiles, got %zu\n", canvas->tiles().size());
        // Returns to the root, outside the watch, so that each run drills in from the same place
        // and the breadcrumb trail does not grow.
        state.scan().breadcrumbTo(0);
        settle();
    }
    report(label, times, 50);
    // Repeats the read without any screen work; the difference from the figure above is roughly
    // what update and paint cost.
    std::vector<double> store;
    for (int r = 0; r < runs; ++r) {
        const FsNode target = *state.scan().store()->nodeByPath(path);
        Stopwatch t;
        t.start();
        const auto children = state.scan().store()->childrenOf(target);
        store.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
    }
    report("  of which the index read (ScanStore.childrenOf) alone", store, 50);
}

void benchDrill(AppState& state, const char* label, int runs) {
    VisualizePage page(state);
    page.resize(1200, 800);
    page.show();
    settle();
    std::vector<FsNode> folders;
    // Copied because drilling in changes the current node while the folder list is still needed.
    const FsNode root = *state.scan().currentNode();
    // Files, rollups and folders without files are passed over, as drilling into them would give
    // no meaningful sample.
    for (const auto& c : root.children)
        if (c.isDir && !c.isRollup && c.fileCount > 0) folders.push_back(c);
    if (folders.empty()) {
        std::printf("no folders to drill into\n");
        return;
    }
    auto* canvas = page.findChild<TreemapCanvas*>();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // Cycles through the folders: with 42 of them and 60 runs, the first 18 are opened twice.
        FsNode target = folders[static_cast<std::size_t>(r) % folders.size()];
        target.children.clear();  // as listed: its children come from the index
        Stopwatch t;
        t.start();
        state.scan().drillInto(target);  // the page updates on the notification
        canvas->repaint();
        times.push_back(msSince(t));
        g_cpu.push_back(t.cpuMs());
        state.scan().breadcrumbTo(0);
        settle();
    }
    report(label, times, 50);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin. A value already in the environment is kept, so the bench can also be run on a real
    // display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());
    // At least 5 runs, also when the argument is not a number, since atoi then gives 0.
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;

    benchTreemap(runs * 3);

    // Deletes the tree when main returns. The state is declared later and so destroyed earlier,
    // while its folder still exists.
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/tree";
    ::mkdir(root.c_str(), 0755);
    makeTree(root);
    double seconds = 0;
    auto state = scan(root, &seconds);
    std::printf("bench tree: %s entries, scanned in %.2f s\n",
                std::to_string(state->scan().currentNode()->fileCount +
                               state->scan().currentNode()->dirCount)
                    .c_str(),
                seconds);
    benchDrillInto(*state, root + "/flat",
                   "drill-in to a folder of 100,000 entries (read+update+paint)", runs);
    benchList(*state, root, runs);
    // Each run selects thousands of rows, so a quarter of the runs is used: 15 for the default 60,
    // and never under 5.
    benchSelectAll(*state, std::max(5, runs / 4));
    if (argc > 1) {
        auto big = scan(argv[1], &seconds);
        const FsNode r = *big->scan().currentNode();
        std::printf("large tree %s: %lld files, %lld folders, scanned in %.1f s\n", argv[1],
                    static_cast<long long>(r.fileCount), static_cast<long long>(r.dirCount),
                    seconds);
        benchDrill(*big, "drill-in (index read + screen update + paint), large tree", runs);
    } else {
        benchDrill(*state, "drill-in (index read + screen update + paint), bench tree", runs);
    }
    return 0;
}
