#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace vantorra::test {

// The name an assistive tool reads for `o`; empty when it has no accessible interface.
inline QString accessibleName(QObject* o) {
    QAccessibleInterface* iface = o ? QAccessible::queryAccessibleInterface(o) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Whether an assistive tool reads `o` as checked.
inline bool accessibleChecked(QObject* o) {
    QAccessibleInterface* iface = o ? QAccessible::queryAccessibleInterface(o) : nullptr;
    return iface && iface->state().checked;
}

// Whether `w` is meant to be seen under `root`: neither it nor a widget between them was
// hidden by the code (a widget just added, not yet shown by its layout, counts as seen).
inline bool shownUnder(const QWidget* w, const QObject* root) {
    for (; w && w != root; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    return true;
}

// The one control of type T under `root` that an assistive tool names `name`, as a user
// reaching it by name would: the shown one when there are several (a row on its way out is
// hidden first), else the only one. nullptr (and a failure) otherwise.
template <typename T = QWidget>
T* findByAccessibleName(QObject* root, const QString& name) {
    std::vector<T*> all;
    std::vector<T*> shown;
    for (T* w : root->findChildren<T*>()) {
        if (accessibleName(w) != name) continue;
        all.push_back(w);
        if (shownUnder(w, root)) shown.push_back(w);
    }
    const std::vector<T*>& pick = shown.empty() ? all : shown;
    EXPECT_EQ(pick.size(), 1U) << "controls named \"" << name.toStdString() << "\"";
    return pick.size() == 1 ? pick.front() : nullptr;
}

// The names an assistive tool reads for the controls of type T under `root` that are meant to
// be seen, in the order of the widget tree; unnamed controls are left out.
template <typename T = QWidget>
QStringList shownAccessibleNames(QObject* root) {
    QStringList out;
    for (T* w : root->findChildren<T*>())
        if (shownUnder(w, root))
            if (const QString name = accessibleName(w); !name.isEmpty()) out << name;
    return out;
}

// The first of `names` that starts with `prefix`; empty when none does.
inline QString nameStartingWith(const QStringList& names, const QString& prefix) {
    for (const QString& n : names)
        if (n.startsWith(prefix)) return n;
    return {};
}

// What each row of a list reads out to an assistive tool, top to bottom: its accessible text,
// else its shown text. Read from the rows themselves, since the accessible cells Qt caches are
// only refreshed when a screen reader is listening.
inline QStringList rowNames(const QAbstractItemView* list) {
    QStringList out;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; model && row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        const QVariant text = index.data(Qt::AccessibleTextRole);
        out << (text.isValid() ? text.toString() : index.data(Qt::DisplayRole).toString());
    }
    return out;
}

// The shown control of type T under `root` named `name`, or nullptr when none is shown; no
// failure either way, so a test can also check that something is gone.
template <typename T = QWidget>
T* shownByAccessibleName(QObject* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (accessibleName(w) == name && shownUnder(w, root)) return w;
    return nullptr;
}

// Runs `action` (press by default) through the control's accessible interface, as an
// assistive tool does. A button's press is an animated click that lands a moment later: this
// returns once it has landed. False when the control does not offer the action.
inline bool doAccessibleAction(QObject* o,
                               const QString& action = QAccessibleActionInterface::pressAction()) {
    QAccessibleInterface* iface = o ? QAccessible::queryAccessibleInterface(o) : nullptr;
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action)) return false;
    const QPointer<QAbstractButton> button = qobject_cast<QAbstractButton*>(o);
    actions->doAction(action);
    if (button) {
        EXPECT_TRUE(waitUntil([&] { return !button || !button->isDown(); }));
    }
    return true;
}

// Presses the one control under `root` named `name`; fails the test when it cannot.
template <typename T = QWidget>
void pressByAccessibleName(QObject* root, const QString& name) {
    T* control = findByAccessibleName<T>(root, name);
    ASSERT_NE(control, nullptr) << name.toStdString();
    ASSERT_TRUE(doAccessibleAction(control)) << "no press action on " << name.toStdString();
}

// The one control of type T under `root` that the label reading `label` names, as an assistive
// tool pairs a field with its caption (on Linux a drop-down's own name is its current choice).
template <typename T = QWidget>
T* findLabelledBy(QObject* root, const QString& label) {
    std::vector<T*> found;
    for (T* w : root->findChildren<T*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface) continue;
        for (const auto& relation : iface->relations(QAccessible::Label)) {
            if (relation.first->text(QAccessible::Name) != label) continue;
            found.push_back(w);
            break;
        }
    }
    EXPECT_EQ(found.size(), 1U) << "controls labelled \"" << label.toStdString() << "\"";
    return found.size() == 1 ? found.front() : nullptr;
}

}  // namespace vantorra::test
