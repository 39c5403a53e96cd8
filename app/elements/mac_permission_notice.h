#pragma once

#include "util/mac_permissions.h"

#include <QFrame>

class QPushButton;
class QVBoxLayout;

namespace vantorra {

// Advice card: why a whole-home scan may miss folders on macOS and how to grant Full Disk
// Access. Shown at the bottom of the idle scan view on macOS only.
class MacPermissionNotice : public QFrame {
    Q_OBJECT
public:
    explicit MacPermissionNotice(MacPermissions permissions = MacPermissions(),
                                 QWidget* parent = nullptr);

    // Whether the card belongs on this platform's idle view.
    static bool appliesHere();

private:
    void _setShowSteps(bool show);

    MacPermissions _permissions;
    bool _showSteps = false;
    QWidget* _steps;
    QVBoxLayout* _stepsLayout;
    QPushButton* _toggle;
};

}  // namespace vantorra
