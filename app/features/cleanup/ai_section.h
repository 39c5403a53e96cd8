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

    QString statusText() const;
    QLabel* status() const { return _status; }
    QPushButton* askButton() const { return _ask; }
    QPushButton* dismissButton() const { return _dismiss; }
    QPushButton* detailsButton() const { return _detailsToggle; }
    QLabel* summary() const { return _summary; }
    QScrollArea* detailsArea() const { return _detailsArea; }
    // Lines of the details block as shown (ranked lines, the added line, blocked lines).
    QStringList detailLines() const;
    bool showDetails() const { return _showDetails; }
    bool ticking() const { return _ticking; }

private:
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
