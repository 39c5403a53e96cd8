#pragma once

#include <qcoro/qcorotask.h>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QAction;
class QTimer;
class QWidget;

namespace vantorra {

class AppState;

// The File menu's "Open Scan File…" and "Export Scan…": the file dialogs, the import's
// progress with its Cancel, and the messages when either fails. The actions live on `window`
// (so their shortcuts work there) and the host adds them to its menu bar.
class ScanFileActions : public QObject {
    Q_OBJECT
public:
    ScanFileActions(AppState& state, QWidget* window);
    QAction* openAction() const { return _open; }
    QAction* exportAction() const { return _export; }

    static QCoro::Task<> openScanFile(QPointer<ScanFileActions> self);
    static QCoro::Task<> exportScan(QPointer<ScanFileActions> self);

private:
    void _sync();
    void _showProgress(const QString& file);
    void _showError(const QString& title, const QString& text);

    AppState& _state;
    QWidget* _window;
    QAction* _open;
    QAction* _export;
    QPointer<QProgressDialog> _progress;
    QPointer<QMessageBox> _error;
    QTimer* _poll;
};

}  // namespace vantorra
