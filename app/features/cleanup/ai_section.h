#pragma once

#include <QFrame>
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace vantorra {

class AppState;

namespace detail {

// The AI copilot's box: status with a running seconds count, ask/refresh, dismiss, summary and
// the details (ranked reasons, the added line, blocked suggestions).
class AiSection : public QFrame {
    Q_OBJECT
public:
    explicit AiSection(AppState& state, QWidget* parent = nullptr);
    ~AiSection() override;
    void sync();

private:
    QString _statusText() const;
    void _syncTicker();
    void _rebuildDetails();
    void _updateSpinner(qreal angle);

    AppState& _state;
    bool _showDetails = true;
    qint64 _startedAtMs = 0;
    bool _ticking = false;
    QTimer* _ticker = nullptr;
    QVariantAnimation* _spin;
    QLabel* _icon;
    QLabel* _status;
    QPushButton* _dismiss;
    QPushButton* _ask;
    QWidget* _resultBlock;
    QLabel* _summary;
    QPushButton* _detailsToggle;
    QScrollArea* _detailsArea;
    QWidget* _details = nullptr;
    const void* _detailsFor = nullptr;  // the result the details were built from
    std::string _detailsKey;
};

}  // namespace detail

}  // namespace vantorra
