#pragma once

#include "models/removal.h"

#include <QCoro/QCoroTask>

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;

namespace vantorra {

class AppState;

// The interface side of every removal started outside the plan preview: a confirmation as
// strong as the action deserves, the state's operation, and a short report. Every flow stops
// silently once the widget that started it is gone or hidden.
class RemovalActions {
    Q_DECLARE_TR_FUNCTIONS(vantorra::RemovalActions)

public:
    // Deletions above this size or count need the word typed in.
    static constexpr std::int64_t kLargeBytes = 21474836480LL;
    static constexpr std::size_t kLargeCount = 50000;

    // Asks as the kind deserves, runs the state's one removal road and reports the counts; a
    // removal already running gets the busy message and nothing is asked.
    static QCoro::Task<> run(QWidget* context, AppState& state, RemovalKind kind,
                             std::vector<RemovalTarget> targets);
    static QString busyText();
    // The Bin confirmation's note on when the space comes back; `shares` says how much where.
    static QString binEmptyingText(const QString& shares);
    static QCoro::Task<> quarantine(QWidget* context, AppState& state,
                                    std::vector<RemovalTarget> targets);
    static QCoro::Task<> moveToBin(QWidget* context, AppState& state,
                                   std::vector<RemovalTarget> targets);
    static QCoro::Task<> deletePermanently(QWidget* context, AppState& state,
                                           std::vector<RemovalTarget> targets);
    static QCoro::Task<> reveal(QWidget* context, AppState& state, std::string path);
    // Modified less than 14 days ago; an unknown time is never recent.
    static bool isRecent(const std::optional<QDateTime>& lastModified);

    // A destroying question: yes only on the red button (the History page asks it too).
    static QCoro::Task<std::optional<bool>> confirmDestructive(QWidget* context,
                                                               const QString& message,
                                                               const QString& title);
    // A short message on the bar at the foot of `context`'s window.
    static void snack(QWidget* context, const QString& text);
    // "{headline} · {b} blocked by the Safety Engine · {f} failed", the counts only when non-zero.
    static QString reportText(const QString& headline, const PathMessages& blocked,
                              const PathMessages& failed);

private:
    static QCoro::Task<std::optional<bool>> _confirmLight(QWidget* context, const QString& message,
                                                          const QString& confirmLabel,
                                                          const QString& title);
    static void _report(QWidget* context, const QString& headline, const PathMessages& blocked,
                        const PathMessages& failed);
};

namespace detail {

// Carries a dialog's answer to the flow waiting for it. Awaiting a signal of the dialog itself
// would never resume once the dialog is destroyed: the queued delivery dies with it.
class DialogAnswer : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered(int result);
};

// A modal question that a click outside it, Escape or its close button answers "no".
class RemovalDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemovalDialog(QWidget* parent);
    ~RemovalDialog() override;
    // Waits for the answer; nothing when the dialog went away unanswered.
    static QCoro::Task<std::optional<bool>> ask(RemovalDialog* dialog);
    void done(int result) override;

Q_SIGNALS:
    // Once per dialog: the answer, or Rejected when it is torn down unanswered.
    void answered(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool _filtering = false;
    bool _answered = false;
    bool _dying = false;
};

// Title, message, "Cancel" and one filled confirming button (red when destructive).
class ConfirmDialog : public RemovalDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& message,
                  const QString& confirmLabel, bool destructive);

private:
    QPushButton* _confirm;
};

inline constexpr int kTargetRowH = 34;

// The targets of a deletion, one row each: the path as its text, size and recentness as roles.
class TargetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kSizeRole = Qt::UserRole + 1;
    static constexpr int kRecentRole = Qt::UserRole + 2;
    TargetListModel(std::vector<RemovalTarget> targets, QObject* parent)
        : QAbstractListModel(parent), _targets(std::move(targets)) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Its own copy: the view may still ask while the dialog's members are going.
    std::vector<RemovalTarget> _targets;
};

class TargetRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Lists every target, warns about recent ones and asks for "DELETE" when the deletion is large.
class DeletePermanentlyDialog : public RemovalDialog {
    Q_OBJECT
public:
    DeletePermanentlyDialog(QWidget* parent, std::vector<RemovalTarget> targets);
    QPushButton* deleteButton() const { return _delete; }

private:
    bool _isLarge() const;
    int _recentCount() const;
    void _refresh();

    std::vector<RemovalTarget> _targets;
    QListView* _list = nullptr;
    TargetListModel* _model = nullptr;
    QLineEdit* _confirm = nullptr;
    QPushButton* _delete = nullptr;
};

}  // namespace detail

}  // namespace vantorra
