#pragma once

#include <QComboBox>

namespace vantorra::detail {

// A drop-down that draws its own chevron; the style sheet leaves the arrow area empty.
class DropDown : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantorra::detail
