// The removal road at the scale of a real home, with the whole window open: scans a tree that
// gives COUNT temporary-file findings, detects them, then ticks TAKE of them and moves them to
// the Bin, and TAKE others to the quarantine (both on the home's own file system). Reports each
// run's time, the longest time the interface thread went without turning, how often the state
// notified, and the time `gio trash` takes for TAKE other files of the same tree in the same run.
// Usage: removal_scale_ui_bench DIR [COUNT] [TAKE]   (default 100000 10000). DIR is emptied
// first and left with what remains. Runs offscreen.
#include "event_loop_heartbeat.h"
#include "features/app_shell.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "temp_files_tree.h"
#include "theme/app_theme.h"
#include "window_findings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace vantorra;

namespace {

// Turns of the event loop, measured by a 1 ms timer while a run lasts.
using bench::Heartbeat;

struct Outcome {
    double seconds = 0;
    std::size_t done = 0;
    double longestMs = 0;
    int over50 = 0;
    int notified = 0;
};

QCoro::Task<> runRemoval(AppState* state, RemovalKind kind, std::vector<RemovalTarget> targets,
                         std::size_t* done, bool* finished) {
    const RemovalReport report = co_await state->remove(kind, std::move(targets));
    *done = report.done.size();
    *finished = true;
}

Outcome measure(AppState& state, Heartbeat& beat, RemovalKind kind,
                std::vector<RemovalTarget> targets) {
    Outcome out;
    int notified = 0;
    const auto connection =
        QObject::connect(&state, &AppState::changed, &state, [&notified] { ++notified; });
    bool finished = false;
    QElapsedTimer clock;
    beat.start();
    clock.start();
    auto task = runRemoval(&state, kind, std::move(targets), &out.done, &finished);
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    out.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    beat.stop();
    QObject::disconnect(connection);
    out.longestMs = static_cast<double>(beat.longestNs) / 1e6;
    out.over50 = beat.over50;
    out.notified = notified;
    return out;
}

std::vector<RemovalTarget> takeTicked(AppState& state, std::size_t from, std::size_t take) {
    std::vector<RemovalTarget> out;
    const auto& items = state.board().plan()->items();
    for (std::size_t i = from; i < items.size() && out.size() < take; ++i) {
        const auto& f = items[i]->finding;
        out.push_back(RemovalTarget{f.path, f.sizeBytes, f.lastModified, items[i]->source});
    }
    return out;
}

void print(const char* what, const Outcome& o) {
    std::printf(
        "%-22s %8zu done in %7.2f s; longest event-loop gap %6.1f ms; gaps over 50 ms: "
        "%d; state notified %d times\n",
        what, o.done, o.seconds, o.longestMs, o.over50, o.notified);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [COUNT] [TAKE]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string base = std::filesystem::absolute(argv[1]).string();
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const auto take = static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 10000);
    std::filesystem::remove_all(base);
    const std::string home = base + "/home";
    const std::string work = home + "/work";
    std::filesystem::create_directories(home + "/tmp");
    qputenv("HOME", home.c_str());
    qputenv("TMPDIR", (home + "/tmp").c_str());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").c_str());
    QApplication app(argc, argv);
    AppTheme::apply(AppTheme::light());
    std::printf("making %d temporary files under %s ...\n", count, work.c_str());
    std::fflush(stdout);
    bench::makeTempFiles(work, count);
    // The tree's own writes reach the disk now: a real home's files are not fresh, and the Bin's
    // one sync at its end would otherwise write out the whole tree just made.
    ::sync();

    AppState state(work);
    AppShell shell(state, HostServices::defaults());
    shell.resize(1280, 860);
    shell.show();
    bench::scanAndDetect(state);
    const std::size_t findings = state.board().plan()->items().size();
    std::printf("%zu findings; ticking %zu at a time\n", findings, take);
    if (findings < 3 * take) return 1;

    Heartbeat beat;
    // The last TAKE findings go to `gio trash`, outside the program, as the measure.
    std::vector<std::string> forGio;
    for (std::size_t i = findings - take; i < findings; ++i)
        forGio.push_back(state.board().plan()->items()[i]->finding.path);

    const Outcome bin = measure(state, beat, RemovalKind::bin, takeTicked(state, 0, take));
    print("Move to Bin", bin);
    const Outcome quarantine =
        measure(state, beat, RemovalKind::quarantine, takeTicked(state, 0, take));
    print("Quarantine", quarantine);

    QElapsedTimer gioClock;
    gioClock.start();
    for (std::size_t i = 0; i < forGio.size(); i += 1000) {
        QStringList args{QStringLiteral("trash")};
        for (std::size_t k = i; k < std::min(forGio.size(), i + 1000); ++k)
            args << QString::fromStdString(forGio[k]);
        QProcess::execute(QStringLiteral("gio"), args);
    }
    const double gioSeconds = static_cast<double>(gioClock.nsecsElapsed()) / 1e9;
    std::printf("%-22s %8zu done in %7.2f s\n", "gio trash", forGio.size(), gioSeconds);
    std::printf("Move to Bin / gio trash: %.2f\n", bin.seconds / gioSeconds);
    return 0;
}
