#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorra {

// Carries progress from worker threads to a receiver's thread. Workers post as often as they
// like; the receiver gets the newest value, at most once per interval, and the last value posted
// always arrives. Posting never blocks on the receiver, and a worker may go on posting after the
// receiver is gone (nothing is delivered then).
template <typename T>
class ProgressRelay {
public:
    using Deliver = std::function<void(const T&)>;

    // `deliver` runs on the application's thread, where `receiver` lives, and only while it
    // lives.
    ProgressRelay(QObject* receiver, Deliver deliver,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : _shared(std::make_shared<Shared>()) {
        _shared->receiver = receiver;
        _shared->deliver = std::move(deliver);
        _shared->interval = interval;
    }

    // Callable from any thread.
    void post(const T& value) const { post(_shared, value); }

    // What a worker keeps: posting through it stays safe after this relay object is gone.
    std::function<void(const T&)> poster() const {
        return [shared = _shared](const T& value) { post(shared, value); };
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Shared {
        std::mutex mutex;
        std::optional<T> latest;
        bool scheduled = false;
        std::optional<Clock::time_point> lastDelivery;
        // Read on the receiver's thread only.
        QPointer<QObject> receiver;
        Deliver deliver;
        std::chrono::milliseconds interval{};
    };

    static void post(const std::shared_ptr<Shared>& shared, const T& value) {
        {
            const std::lock_guard lock(shared->mutex);
            shared->latest = value;
            if (shared->scheduled) return;  // the delivery on its way takes this value
            shared->scheduled = true;
        }
        // The receiver may be going away on its own thread; the application outlives every
        // worker, so the hop goes through it and the receiver is looked at once there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [shared] { schedule(shared); }, Qt::QueuedConnection);
    }

    static void schedule(const std::shared_ptr<Shared>& shared) {
        if (!shared->receiver) return;
        std::chrono::milliseconds wait{0};
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->lastDelivery) {
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - *shared->lastDelivery);
                if (since < shared->interval) wait = shared->interval - since;
            }
        }
        // Nothing to wait for: delivered in this hop, ahead of anything the worker queued after
        // posting (the end of a short run must not overtake its progress).
        if (wait.count() == 0) {
            deliver(shared);
            return;
        }
        QTimer::singleShot(wait, shared->receiver.data(), [shared] { deliver(shared); });
    }

    static void deliver(const std::shared_ptr<Shared>& shared) {
        std::optional<T> value;
        {
            const std::lock_guard lock(shared->mutex);
            value = std::exchange(shared->latest, std::nullopt);
            shared->scheduled = false;
            shared->lastDelivery = Clock::now();
        }
        if (value) shared->deliver(*value);
    }

    std::shared_ptr<Shared> _shared;
};

}  // namespace vantorra
