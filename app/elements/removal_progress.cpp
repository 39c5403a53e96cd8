/*
 * Shows a running removal as a line of text beside a bar, both redrawn whenever the desk emits
 * changed or progressed. The strip keeps no progress of its own: sync reads the desk afresh each
 * time, so the order of the two signals does not matter.
 */
#include "elements/removal_progress.h"

#include "elements/size_bar.h"
#include "state/removal_desk.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vantorra {

RemovalProgressStrip::RemovalProgressStrip(RemovalDesk& desk, QWidget* parent)
    : QWidget(parent), _desk(desk) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 0);
    auto* note = new QFrame(this);
    note->setProperty("role", QStringLiteral("note"));
    outer->addWidget(note);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    _label = new QLabel(note);
    row->addWidget(_label);
    _bar = new SizeBar(0, note);
    row->addWidget(_bar, 1);
    setAccessibleName(tr("Removal progress"));
    connect(&_desk, &RemovalDesk::changed, this, &RemovalProgressStrip::sync);
    connect(&_desk, &RemovalDesk::progressed, this, &RemovalProgressStrip::sync);
    sync();
}

void RemovalProgressStrip::sync() {
    const auto& progress = _desk.progress();
    // Being busy is not enough: until the desk has a progress value there is nothing to draw.
    // Without one, the old text and bar stay as they were, hidden.
    setVisible(_desk.removing() && progress.has_value());
    if (!progress) return;
    const QString text = QString::fromStdString(progress->text());
    if (_label->text() != text) {
        _label->setText(text);
        _label->setAccessibleName(text);
    }
    // Bytes come first: 1 GB of 4 GB gives 0.25. Without a byte total, finished items count: at
    // item 3 of 12 two are done, so 2/12.
    double fraction = 0;
    if (progress->bytesTotal > 0)
        fraction =
            static_cast<double>(progress->bytesDone) / static_cast<double>(progress->bytesTotal);
    else if (progress->total > 0)
        fraction =
            static_cast<double>(progress->current - 1) / static_cast<double>(progress->total);
    _bar->setFraction(fraction);
}

QString RemovalProgressStrip::text() const {
    return _label->text();
}
double RemovalProgressStrip::fraction() const {
    return _bar->fraction();
}

}  // namespace vantorra
