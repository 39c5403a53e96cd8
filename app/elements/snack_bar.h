#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace vantorra {

// A floating message at the bottom of the window that closes by itself.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    // Shows `message` over the window that holds `anchor`, replacing a message already shown.
    static SnackBar* show(QWidget* anchor, const QString& message, int durationMs = 4000);
    // A message with an action button; it stays until the user closes it or uses the action.
    static SnackBar* show(QWidget* anchor, const QString& message, const QString& actionLabel,
                          std::function<void()> action);
    QString message() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message, int durationMs,
             const QString& actionLabel = {}, std::function<void()> action = {});
    static void _dropOld(QWidget* window);
    void _place();

    QLabel* _label;
    QTimer* _timer;
    QPushButton* _action = nullptr;
    QToolButton* _close = nullptr;
    std::function<void()> _onAction;
};

}  // namespace vantorra
