#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace vantorra {

class AppState;
class FolderPicker;

// Asks `picker` for a folder, starting at the scan root, and hands the choice to `use`. A failure
// shows in a snack bar over `anchor` while it is visible. Weak pointers: the widget and the state
// may go away while the dialog is open.
QCoro::Task<> pickFolderFor(QPointer<QWidget> anchor, QPointer<AppState> state,
                            std::shared_ptr<FolderPicker> picker,
                            std::function<void(AppState&, const std::string&)> use);

}  // namespace vantorra
