#pragma once

#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vantorra {

// The "{text}  Remove" rows of a settings list, rebuilt whenever the list changes.
class RemovableRows {
public:
    RemovableRows(QWidget* owner, QVBoxLayout* into) : _owner(owner), _layout(into) {}

    // Replaces the rows; `onRemove(i)` runs when the "Remove" of row i is clicked.
    void show(const std::vector<QString>& texts, const std::function<void(std::size_t)>& onRemove);

private:
    QWidget* _owner;
    QVBoxLayout* _layout;
    std::vector<std::pair<QPointer<QLabel>, QPointer<QPushButton>>> _rows;
};

}  // namespace vantorra
