#pragma once

#include <QDialog>
#include <QObject>

namespace vantorra::detail {

// Reports the dialog's end whichever way it comes: answered, or destroyed with its parent
// window. The coroutine waits on this object, which it owns, so the wake-up is never lost.
class DialogWatch : public QObject {
    Q_OBJECT
public:
    explicit DialogWatch(QDialog* dialog) {
        connect(dialog, &QDialog::finished, this, &DialogWatch::done);
        connect(dialog, &QObject::destroyed, this, [this] { Q_EMIT done(QDialog::Rejected); });
    }
Q_SIGNALS:
    void done(int result);
};

}  // namespace vantorra::detail
