#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace vantorra {

// A floating message at the bottom of the window that closes by itself.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    // Shows `message` over the window that holds `anchor`, replacing a message already shown.
    static SnackBar* show(QWidget* anchor, const QString& message, int durationMs = 4000);
    QString message() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message, int durationMs);
    void _place();

    QLabel* _label;
    QTimer* _timer;
};

}  // namespace vantorra
