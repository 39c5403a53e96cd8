#pragma once

#include <QWidget>

namespace vantorra {

class AppState;
class PageHeader;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(AppState& state, QWidget* parent = nullptr);
    PageHeader* header() const { return _header; }

private:
    AppState& _state;
    PageHeader* _header;
};

}  // namespace vantorra
