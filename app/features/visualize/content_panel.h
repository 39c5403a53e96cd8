#pragma once

#include <QWidget>

namespace vantorra::detail {

// The content panel: surface, a line-coloured border and 20-point corners; children are
// kept inside the corners by the panel's padding.
class ContentPanel : public QWidget {
public:
    explicit ContentPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantorra::detail
