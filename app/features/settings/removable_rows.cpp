/*
 * Rebuilds a list of text rows, each with a Remove button, inside a layout the caller supplies.
 * show() discards the old widgets and layout items first, then makes a row per text and reports
 * clicks by index.
 */
#include "features/settings/removable_rows.h"

#include "elements/layout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorra {

void RemovableRows::show(const std::vector<QString>& texts,
                         const std::function<void(std::size_t)>& onRemove) {
    // Later: the rows go while one of their buttons may still be delivering its click.
    for (auto& [label, button] : _rows) {
        for (QWidget* w :
             {static_cast<QWidget*>(label.data()), static_cast<QWidget*>(button.data())}) {
            // The pointers are weak, so a widget that has already been destroyed is skipped.
            if (!w) continue;
            // Deletion waits for the event loop; hiding keeps the old row from showing beside the
            // new ones meanwhile.
            w->hide();
            w->deleteLater();
        }
    }
    // Deleting a row's layout does not delete its widgets, which belong to _owner, so they are
    // handled separately above.
    _rows.clear();
    while (QLayoutItem* item = _layout->takeAt(0)) delete item;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* label = ui::label(texts[i], TextStyle::bodyMedium, Tone::text, _owner);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto* remove =
            ui::button(ui::ButtonKind::text,
                       QCoreApplication::translate("vantorra::RemovableRows", "Remove"), _owner);
        remove->setAccessibleName(
            QCoreApplication::translate("vantorra::RemovableRows", "Remove %1").arg(texts[i]));
        // Each button keeps its own copy of the callback, because the parameter is a reference
        // that may end after show().
        QObject::connect(remove, &QPushButton::clicked, _owner, [onRemove, i] { onRemove(i); });
        row->addWidget(label, 1);
        row->addWidget(remove, 0, Qt::AlignVCenter);
        _layout->addLayout(row);
        _rows.emplace_back(label, remove);
    }
}

}  // namespace vantorra
