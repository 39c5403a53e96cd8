#pragma once

#include "features/cleanup/preview_items_model.h"
#include "models/delete_plan.h"

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace vantorra {

class AppState;

// Opens the plan preview over `context`'s window; completes when the dialog closes. Approving
// quarantines the plan, reports the batch and switches to History.
QCoro::Task<> showPreviewDialog(QWidget* context, AppState& state);

namespace detail {

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(AppState& state, QWidget* parent = nullptr);
    // Reads the plan again and updates every part.
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Whether "Approve" may be pressed now.
    bool _canApprove() const;
    static QCoro::Task<> _approve(QPointer<PreviewDialog> self);

    AppState& _state;
    bool _busy = false;
    bool _large = false;  // what is shown needs the typed word
    std::uint64_t _shownVersion = 0;
    QLabel* _subtitle;
    QWidget* _chips;
    QVBoxLayout* _chipsLayout;
    QListView* _list;
    PreviewItemsModel* _items;
    QLabel* _confirmLabel;
    QLineEdit* _confirm;
    QToolButton* _close;
    QPushButton* _cancel;
    QPushButton* _approveButton;
    QVariantAnimation* _spin;
};

}  // namespace detail
}  // namespace vantorra
