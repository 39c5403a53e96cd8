/*
 * Builds a card that advises granting Full Disk Access, with a button that opens the system
 * settings and a list of steps that can be folded out. All texts and steps are laid out once in
 * the constructor, from what MacPermissions supplies. After that only the toggle changes the card:
 * its click goes through _setShowSteps(), which keeps the flag, the visibility of the steps and
 * the button's text in line. Whether to show the card at all is the caller's decision, with
 * appliesHere() as the test.
 */
#include "elements/mac_permission_notice.h"

#include "elements/layout.h"
#include "platform/host.h"
#include "util/guarded_zone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorra {

// The parameter is empty after the move, so the body reads the member. The member is also needed
// later, when the button opens the settings.
MacPermissionNotice::MacPermissionNotice(MacPermissions permissions, QWidget* parent)
    : QFrame(parent), _permissions(std::move(permissions)) {
    setProperty("role", QStringLiteral("card"));
    const QString app = _permissions.settingsAppName();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel(this);
    icons::bind(icon, IconName::info, Tone::primary, 20);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = ui::label(tr("Scanning your whole Mac? Grant Full Disk Access"),
                            TextStyle::titleMedium, Tone::text, this);
    title->setWordWrap(true);
    auto* body =
        ui::label(tr("macOS protects folders like Desktop, Documents and Downloads. For a complete "
                     "picture, grant Vantorra Full Disk Access in %1. You can still scan any "
                     "folder you pick without it.")
                      .arg(app),
                  TextStyle::bodySmall, Tone::muted, this);
    body->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(body);
    head->addLayout(texts, 1);
    col->addLayout(head);

    _steps = new QWidget(this);
    _stepsLayout = new QVBoxLayout(_steps);
    // The left margin of 30 is the icon's 20 plus the head's spacing of 10, which puts the steps
    // under the title text. The button row below uses the same indent.
    _stepsLayout->setContentsMargins(30, 4, 0, 0);
    _stepsLayout->setSpacing(6);
    const QStringList steps = _permissions.fullDiskAccessSteps();
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* number = ui::label(QStringLiteral("%1.").arg(i + 1), TextStyle::labelLarge,
                                 Tone::accent, _steps);
        // One fixed width for each number keeps the wrapped step texts on a common left edge.
        number->setFixedWidth(18);
        auto* text = ui::label(steps[i], TextStyle::bodySmall, Tone::secondary, _steps);
        text->setWordWrap(true);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        _stepsLayout->addLayout(row);
    }
    // Matches the initial false of _showSteps and the toggle's first text.
    _steps->setVisible(false);
    col->addWidget(_steps);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(30, 4, 0, 0);
    buttons->setSpacing(8);
    auto* open =
        ui::button(ui::ButtonKind::outlined, tr("Open %1").arg(app), IconName::settings, this);
    _toggle = ui::button(ui::ButtonKind::text, tr("How do I do this?"), this);
    buttons->addWidget(open);
    buttons->addWidget(_toggle);
    buttons->addStretch(1);
    col->addLayout(buttons);

    connect(open, &QPushButton::clicked, this, [this] {
        // Advice only: the outcome is not reported.
        detach(_permissions.openFullDiskAccessSettings(), "open privacy settings");
    });
    connect(_toggle, &QPushButton::clicked, this, [this] { _setShowSteps(!_showSteps); });
}

bool MacPermissionNotice::appliesHere() {
    return Host::family() == OsFamily::macos;
}

// The only place that changes _showSteps after construction, so the three parts of the state
// cannot drift apart.
void MacPermissionNotice::_setShowSteps(bool show) {
    _showSteps = show;
    _steps->setVisible(show);
    _toggle->setText(show ? tr("Hide steps") : tr("How do I do this?"));
}

}  // namespace vantorra
