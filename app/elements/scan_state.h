#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class QTimer;
class QVBoxLayout;

namespace vantorra {

class AppState;
class ElidedLabel;
class EmptyState;
class MacPermissionNotice;

namespace detail {

// Start card: what the page does, the folder that will be scanned, and a scan button.
class IdleView : public QWidget {
    Q_OBJECT
public:
    IdleView(AppState& state, const QString& title, const QString& subtitle,
             QWidget* parent = nullptr);
    void sync();
    QString titleText() const;
    QString subtitleText() const;
    QString noteText() const;  // "Choose a folder … Current: {scanRoot}"
    QPushButton* scanButton() const { return _scan; }
    MacPermissionNotice* notice() const { return _notice; }

private:
    AppState& _state;
    QLabel* _title;
    QLabel* _subtitle;
    QLabel* _noteLead;
    ElidedLabel* _current;
    QPushButton* _scan;
    MacPermissionNotice* _notice = nullptr;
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

    QString elapsedText() const;
    QString currentPathText() const;
    // Value and label of each statistic, in order.
    QList<QPair<QString, QString>> stats() const;
    QPushButton* cancelButton() const { return _cancel; }
    QPropertyAnimation* pulse() const { return _pulse; }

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
    QLabel* _labels[4];
    QWidget* _throughputBlock;
    ElidedLabel* _path;
    QPushButton* _cancel;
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

    // The view now shown (exactly one exists at a time).
    detail::IdleView* idleView() const { return _idle; }
    detail::ScanningView* scanningView() const { return _scanning; }
    detail::ErrorView* errorView() const { return _error; }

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
