/*
 * Offers two detection options and the button that starts the detection. The switches write
 * straight to the detection settings in the application state, and `sync()` copies those settings
 * back, so the card keeps no values of its own.
 */
#include "features/cleanup/detect_prompt.h"

#include "elements/layout.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vantorra {

namespace detail {

DetectPrompt::DetectPrompt(AppState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setProperty("role", QStringLiteral("card"));
    // `CleanupPage` gives this card an expanding width, and 560 is where that growth ends.
    setMaximumWidth(560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 22);
    col->setSpacing(10);
    auto* title =
        ui::label(tr("Find reclaimable clutter"), TextStyle::titleLarge, Tone::text, this);
    col->addWidget(title);
    auto* text = ui::label(tr("Vantorra looks for app & browser caches, "
                              "package-manager caches, dev build artifacts, trash, "
                              "temp files, old large downloads and duplicates — each "
                              "checked against the safety engine "
                              "before it is ever shown."),
                           TextStyle::bodyMedium, Tone::muted, this);
    text->setWordWrap(true);
    col->addWidget(text);
    col->addSpacing(6);
    _duplicates = new ToggleSwitch(tr("Detect duplicate files (content-hashed)"), this);
    _venv = new ToggleSwitch(tr("Include Python virtualenvs (.venv) as artifacts"), this);
    col->addWidget(_duplicates);
    col->addWidget(_venv);
    col->addSpacing(8);
    _detect = ui::button(ui::ButtonKind::filled, tr("Detect clutter"), IconName::sparkles, this);
    col->addWidget(_detect, 0, Qt::AlignLeft);
    connect(_duplicates, &QAbstractButton::toggled, this, [this](bool on) {
        // Writes just real changes, so a setting that already matches is not set again.
        if (on != _state.detection().detectDuplicates()) _state.detection().setDetectDuplicates(on);
    });
    connect(_venv, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != _state.detection().includeVenv()) _state.detection().setIncludeVenv(on);
    });
    // Passes no options, because the switches have stored them by the time of the click.
    connect(_detect, &QPushButton::clicked, this, [this] { _state.runCleanupScan(); });
    sync();
}

void DetectPrompt::sync() {
    // Without the blockers, `setChecked` would emit `toggled` and run the handlers above for a
    // change the user did not make. They last until the end of this method.
    const QSignalBlocker a(_duplicates), b(_venv);
    _duplicates->setChecked(_state.detection().detectDuplicates());
    _venv->setChecked(_state.detection().includeVenv());
    _detect->setEnabled(!_state.detection().detecting() && !_state.removal().removing());
}

}  // namespace detail

}  // namespace vantorra
