#include "features/settings/settings_page.h"

#include "elements/layout.h"

#include <QVBoxLayout>

namespace vantorra {

SettingsPage::SettingsPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    QVBoxLayout* col = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ui::centeredScroll(880, &col, this));
    _header = new PageHeader(
        QStringLiteral("Settings"),
        QStringLiteral("Configure an optional AI copilot. Everything here is off until you turn it on — Vantorra works fully offline by default."), nullptr, this);
    col->addWidget(_header);
    col->addStretch(1);
}

}  // namespace vantorra
