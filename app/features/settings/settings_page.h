#pragma once

#include <QWidget>

namespace vantorra {

class AppState;
class PageHeader;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(AppState& state, QWidget* parent = nullptr);
    PageHeader* header() const { return _header; }

private:
    AppState& _state;
    PageHeader* _header;
};

}  // namespace vantorra
