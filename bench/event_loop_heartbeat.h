#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace vantorra::bench {

// Measures how long the event loop goes without a turn: a 1 ms timer notes the gap between its
// ticks. `onLongGap` (optional) hears each gap over 50 ms, in nanoseconds.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    int over50 = 0;
    std::function<void(qint64)> onLongGap;

    Heartbeat() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 gap = sinceTick.nsecsElapsed();
            longestNs = std::max(longestNs, gap);
            if (gap > 50000000) {
                ++over50;
                if (onLongGap) onLongGap(gap);
            }
            sinceTick.restart();
        });
    }
    void start() {
        longestNs = 0;
        over50 = 0;
        sinceTick.restart();
        timer.start(1);
    }
    void stop() { timer.stop(); }
};

}  // namespace vantorra::bench
