#pragma once

#include "features/settings/removable_rows.h"

#include <QFrame>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace vantorra {

class AppState;
class FolderPicker;
class ToggleSwitch;

// What the next scan enters: other file systems or not, and the folders it never enters.
// Changes are saved at once and apply to the next scan only.
class ScanScopeCard : public QFrame {
    Q_OBJECT
public:
    ScanScopeCard(AppState& state, std::shared_ptr<FolderPicker> picker, QWidget* parent = nullptr);

    // Brings switch and folder list up to date with the state.
    void sync();
    // Asks the folder picker for a folder to exclude.
    void pickFolderToExclude();

private:
    AppState& _state;
    std::shared_ptr<FolderPicker> _picker;
    ToggleSwitch* _cross = nullptr;
    QPushButton* _add = nullptr;
    QLabel* _none = nullptr;
    std::unique_ptr<RemovableRows> _rows;
    std::vector<std::string> _shown;  // the list the rows were made for
};

}  // namespace vantorra
