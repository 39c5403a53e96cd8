/*
 * Declares the switch between treemap and list, and the enum that names the two modes.
 */
#pragma once

#include "features/visualize/mode_segment.h"

#include <QWidget>

namespace vantorra {

namespace detail {

enum class ViewMode { treemap, list };

// Treemap | List.
class ModeToggle : public QWidget {
    Q_OBJECT
public:
    explicit ModeToggle(QWidget* parent = nullptr);
    void setMode(ViewMode mode);
    ModeSegment* treemapSegment() const { return _treemap; }
    ModeSegment* listSegment() const { return _list; }

Q_SIGNALS:
    // Also sent for a click on the segment that is already current, so a receiver has to cope with
    // repeats.
    void modeChanged(ViewMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModeSegment* _treemap;
    ModeSegment* _list;
};

}  // namespace detail

}  // namespace vantorra
