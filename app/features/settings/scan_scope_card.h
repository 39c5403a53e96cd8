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
class ToggleSwitch;

// What the next scan enters: other file systems or not, and the folders it never enters.
// Changes are saved at once and apply to the next scan only.
class ScanScopeCard : public QFrame {
    Q_OBJECT
public:
    explicit ScanScopeCard(AppState& state, QWidget* parent = nullptr);

    // Brings switch and folder list up to date with the state.
    void sync();
    // Asks the platform's folder picker for a folder to exclude.
    void pickFolderToExclude();

    ToggleSwitch* crossSwitch() const { return _cross; }
    QPushButton* addButton() const { return _add; }
    // One "Remove" button per excluded folder, in list order.
    std::vector<QPushButton*> removeButtons() const;
    std::vector<QString> shownFolders() const;

private:
    AppState& _state;
    ToggleSwitch* _cross = nullptr;
    QPushButton* _add = nullptr;
    QLabel* _none = nullptr;
    std::unique_ptr<RemovableRows> _rows;
    std::vector<std::string> _shown;  // the list the rows were made for
};

}  // namespace vantorra
