#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace vantorra {

class FolderPicker;

// Asks `picker` for a folder, starting at `start`, and hands the choice to `use` while `owner`
// (what `use` acts on) still exists. A failure shows in a snack bar over `anchor` while it is
// visible. Weak pointers: the widget and the owner may go away while the dialog is open.
QCoro::Task<> pickFolderFor(QPointer<QWidget> anchor, QPointer<QObject> owner, std::string start,
                            std::shared_ptr<FolderPicker> picker,
                            std::function<void(const std::string&)> use);

}  // namespace vantorra
