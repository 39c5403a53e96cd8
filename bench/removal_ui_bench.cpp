// Quarantines a large tree that lives on another file system than the home folder (so every
// byte is copied, then the original deleted) with the window's state object, and reports how
// long it took and the longest time the interface thread went without turning.
// Usage: removal_ui_bench SOURCE_PARENT [GIB] (default 2). SOURCE_PARENT should be on another
// file system than $TMPDIR (where the home folder is made), e.g. a tmpfs mounted for the run
// (system folders such as /dev/shm are refused by the safety engine). Runs offscreen.
#include "elements/removal_progress.h"
#include "event_loop_heartbeat.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

using namespace vantorra;

namespace {

// Folders of 16 MiB files plus a folder of many small ones.
void makeTree(const std::string& root, double gib) {
    ::mkdir(root.c_str(), 0755);
    const std::string chunk(1 << 20, 'v');
    const int big = static_cast<int>(gib * 1024 / 16);
    for (int d = 0; d < 4; ++d) ::mkdir((root + "/d" + std::to_string(d)).c_str(), 0755);
    for (int i = 0; i < big; ++i) {
        std::ofstream out(root + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                          std::ios::binary);
        for (int k = 0; k < 16; ++k)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    ::mkdir((root + "/small").c_str(), 0755);
    for (int i = 0; i < 20000; ++i) {
        std::ofstream out(root + "/small/s" + std::to_string(i), std::ios::binary);
        out.write(chunk.data(), 1000);
    }
}

QCoro::Task<> quarantineAll(AppState* state, std::vector<std::string> paths,
                            std::optional<QuarantineOutcome>* outcome, bool* done) {
    *outcome = co_await state->moveSelectedToQuarantine(std::move(paths));
    *done = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOURCE_PARENT [GIB]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());
    const double gib = argc > 2 ? std::atof(argv[2]) : 2.0;
    const std::string scope = std::string(argv[1]) + "/vantorra-removal-bench";
    std::printf("making %.1f GiB under %s ...\n", gib, scope.c_str());
    std::fflush(stdout);
    makeTree(scope, gib);

    AppState state(scope);
    RemovalProgressStrip strip(state.removal());
    strip.resize(800, 60);
    strip.show();
    auto scan = state.startScan();
    while (state.scan().phase() == ScanPhase::scanning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // The longest gap between two turns of the event loop while the files move.
    bench::Heartbeat heartbeat;
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        heartbeat.onLongGap = [&](qint64 gap) {
            std::printf("  gap %.1f ms at %.2f s (%s)\n", static_cast<double>(gap) / 1e6,
                        static_cast<double>(sinceStart.nsecsElapsed()) / 1e9,
                        state.removal().removing() ? "moving" : "finishing");
        };
    int updates = 0;
    QObject::connect(&state, &AppState::changed, &app,
                     [&] { updates += state.removal().progress() ? 1 : 0; });
    heartbeat.start();

    bool done = false;
    std::optional<QuarantineOutcome> outcome;
    QElapsedTimer total;
    total.start();
    auto task = quarantineAll(
        &state, {scope + "/d0", scope + "/d1", scope + "/d2", scope + "/d3", scope + "/small"},
        &outcome, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    heartbeat.stop();
    std::int64_t bytes = outcome ? outcome->batch.totalBytes() : 0;
    std::printf(
        "moved %zu items, %.2f GB in %.1f s (%.0f MB/s); progress updates %d; longest event-loop "
        "gap %.1f ms; gaps over 50 ms: %d\n",
        outcome ? outcome->batch.items.size() : 0, static_cast<double>(bytes) / 1e9, seconds,
        static_cast<double>(bytes) / 1e6 / seconds, updates,
        static_cast<double>(heartbeat.longestNs) / 1e6, heartbeat.over50);
    if (outcome)
        for (const auto& [path, text] : outcome->errors)
            std::printf("not moved: %s: %s\n", path.c_str(), text.c_str());
    if (outcome && !outcome->batch.directory.empty()) {
        std::printf("cleaning up ...\n");
        std::fflush(stdout);
        auto empty = state.emptyAll();
        while (state.removal().removing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return outcome && outcome->errors.empty() ? 0 : 1;
}
