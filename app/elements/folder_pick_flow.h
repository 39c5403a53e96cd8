#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

namespace vantorra {

class AppState;

// Asks the platform's folder picker for a folder, starting at the scan root, and hands the
// choice to `use`. A failure shows in a snack bar over `anchor` while it is visible. Weak
// pointers: the widget and the state may go away while the dialog is open.
QCoro::Task<> pickFolderFor(QPointer<QWidget> anchor, QPointer<AppState> state,
                            std::function<void(AppState&, const std::string&)> use);

}  // namespace vantorra
