#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QTimer;
class QVBoxLayout;

namespace vantorra {

class AppState;
class ElidedLabel;
class EmptyState;

namespace detail {

// Start card: what the page does, the folder that will be scanned, and a scan button.
class IdleView : public QWidget {
    Q_OBJECT
public:
    IdleView(AppState& state, const QString& title, const QString& subtitle,
             QWidget* parent = nullptr);
    void sync();

private:
    AppState& _state;
    ElidedLabel* _current;
};

// Live progress of the running scan.
class ScanningView : public QWidget {
    Q_OBJECT
public:
    explicit ScanningView(AppState& state, QWidget* parent = nullptr);
    void sync();
    // Files per second once more than 0.4 s have passed; none before.
    static std::optional<long long> throughput(long long files,
                                               std::optional<std::chrono::milliseconds> elapsed);

protected:
    // Pulse and clock run only while the view is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppState& _state;
    QPropertyAnimation* _pulse;
    QTimer* _clock;
    QLabel* _elapsed;
    QLabel* _values[4];
    QWidget* _throughputBlock;
    ElidedLabel* _path;
};

// Why the last scan failed, with a retry.
class ErrorView : public QWidget {
    Q_OBJECT
public:
    explicit ErrorView(AppState& state, QWidget* parent = nullptr);
    void sync();
    EmptyState* empty() const { return _empty; }

private:
    AppState& _state;
    EmptyState* _empty;
};

}  // namespace detail

// Fills Cleanup and Visualize while no finished scan is shown: the start card, the live
// progress or the failure, following the scan phase.
class ScanStateView : public QWidget {
    Q_OBJECT
public:
    ScanStateView(AppState& state, const QString& idleTitle, const QString& idleSubtitle,
                  QWidget* parent = nullptr);
    void sync();

private:
    AppState& _state;
    QString _idleTitle;
    QString _idleSubtitle;
    QVBoxLayout* _column;
    QPointer<detail::IdleView> _idle;
    QPointer<detail::ScanningView> _scanning;
    QPointer<detail::ErrorView> _error;
};

}  // namespace vantorra
