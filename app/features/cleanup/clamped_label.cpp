/*
 * Breaks a text by hand into a limited number of lines, eliding the last, and repeats this on new
 * text or a resize.
 */
#include "features/cleanup/clamped_label.h"

#include <QFontMetrics>
#include <QStringList>

namespace vantorra::detail {

ClampedLabel::ClampedLabel(int lines, QWidget* parent) : QLabel(parent), _lines(lines) {
    setWordWrap(false);
}

void ClampedLabel::setFullText(const QString& text) {
    if (text == _full) return;
    _full = text;
    setToolTip(text);
    _relayout();
}

void ClampedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    _relayout();
}

int ClampedLabel::_height() const {
    return fontMetrics().lineSpacing() *
               static_cast<int>(qMax<qsizetype>(1, text().count(u'\n') + 1)) +
           contentsMargins().top() + contentsMargins().bottom();
}

void ClampedLabel::_relayout() {
    const int w = qMax(60, width());
    const QFontMetrics fm = fontMetrics();
    QStringList out;
    // Collapses line breaks in the source text too, so `_height()` counts just the breaks inserted
    // here.
    QString rest = _full.simplified();
    for (int line = 0; line < _lines && !rest.isEmpty(); ++line) {
        if (line == _lines - 1 || fm.horizontalAdvance(rest) <= w) {
            out << fm.elidedText(rest, Qt::ElideRight, w);
            break;
        }
        // Longest prefix ending at a space that fits.
        int cut = rest.size();
        // Gives up one word at a time; a word wider than the label shrinks by single characters.
        while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > w) {
            const int space = rest.lastIndexOf(u' ', cut - 1);
            cut = space > 0 ? space : cut - 1;
        }
        // Taking at least one character guarantees progress.
        if (cut <= 0) cut = 1;
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    const QString joined = out.join(u'\n');
    // Unchanged text stops here, so a resize caused by `updateGeometry()` does not repeat
    // endlessly.
    if (joined != text()) {
        setText(joined);
        updateGeometry();
    }
}

}  // namespace vantorra::detail
