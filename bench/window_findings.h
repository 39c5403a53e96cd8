#pragma once

#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/scan_session.h"

#include <QCoreApplication>

namespace vantorra::bench {

// Scans the state's folder and detects in it with the window's event loop turning, as a user's
// "Scan" and "Detect clutter" would; returns once the plan is on screen.
inline void scanAndDetect(AppState& state) {
    auto scan = state.startScan();
    while (state.scan().phase() == ScanPhase::scanning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    auto detect = state.runCleanupScan();
    while (state.detection().detecting() || !state.board().plan())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace vantorra::bench
