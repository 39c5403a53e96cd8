/*
 * Runs a folder dialog as a coroutine and passes the result on. Parameters are taken by value
 * because they must outlive the suspension while the dialog is open.
 */
#include "elements/folder_pick_flow.h"

#include "elements/snack_bar.h"
#include "platform/folder_picker.h"

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vantorra {

QCoro::Task<> pickFolderFor(QPointer<QWidget> anchor, QPointer<QObject> owner, std::string start,
                            std::shared_ptr<FolderPicker> picker,
                            std::function<void(const std::string&)> use) {
    if (!owner) co_return;
    std::optional<std::string> chosen;
    QString failure;
    try {
        // Thrown inside the try so that a missing picker is reported the same way as a picker that
        // fails.
        if (!picker) throw std::runtime_error("no folder picker is available");
        chosen = co_await picker->pickFolder(start);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!failure.isEmpty()) {
        if (anchor && anchor->isVisible())
            SnackBar::show(anchor,
                           QCoreApplication::translate("vantorra::FolderPickFlow",
                                                       "Could not open the folder picker: %1")
                               .arg(failure));
        co_return;
    }
    // The owner is tested again because it may have been destroyed during the wait; without a
    // choice, nothing is called.
    if (chosen && owner) use(*chosen);
}

}  // namespace vantorra
