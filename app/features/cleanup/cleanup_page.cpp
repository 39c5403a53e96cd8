/*
 * Chooses what the cleanup page shows and swaps it in. `AppState::changed` drives `sync()`:
 * `_decide()` maps the state to a body, `_show()` replaces the body widget if the choice differs,
 * and the current body is then refreshed. Bodies are built on demand and dropped when left, so
 * whatever must outlive a switch has to be kept in the application state.
 */
#include "features/cleanup/cleanup_page.h"

#include "elements/layout.h"
#include "elements/scan_state.h"
#include "features/cleanup/detect_prompt.h"
#include "features/cleanup/detecting_view.h"
#include "features/cleanup/findings_view.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "util/guarded_zone.h"
#include "util/text_util.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorra {

CleanupPage::CleanupPage(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _scanState = new ScanStateView(state, tr("Find clutter to clean"),
                                   tr("The Cleanup Copilot works from a completed scan. Scan a "
                                      "folder to surface provably-safe items, each explained."),
                                   this);
    col->addWidget(_scanState);

    _main = new QWidget(this);
    auto* main = new QVBoxLayout(_main);
    main->setContentsMargins(32, 24, 32, 20);
    main->setSpacing(18);
    _redetect = ui::button(ui::ButtonKind::outlined, tr("Re-detect"), IconName::refresh, _main);
    _redetect->setAccessibleName(tr("Re-detect"));
    _header = new PageHeader(tr("Cleanup Copilot"),
                             tr("Safety-gated, recoverable — nothing is removed without you."),
                             _redetect, _main);
    main->addWidget(_header);
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    main->addLayout(_bodyLayout, 1);
    col->addWidget(_main);
    connect(_redetect, &QPushButton::clicked, this, [this] {
        if (!_state.detection().detecting()) _state.runCleanupScan();
    });
    connect(&state, &AppState::changed, this, &CleanupPage::sync);
    sync();
}

// The order of the tests is their priority. The scan result comes first because the root
// comparison dereferences it. Results for "/a" with "/b" now chosen give `folderChanged` even if a
// plan for "/a" exists. A missing plan leads to the prompt, while a plan without items means that
// nothing was found.
CleanupPage::Body CleanupPage::_decide() const {
    if (!_state.scan().scanResult()) return Body::none;
    if (_state.detection().detecting()) return Body::detecting;
    if (_state.scan().scanResult()->root != _state.scanRoot()) return Body::folderChanged;
    const auto& plan = _state.board().plan();
    if (!plan) return Body::prompt;
    return plan->items().empty() ? Body::nothingFound : Body::findings;
}

void CleanupPage::sync() {
    const Body body = _decide();
    _scanState->setVisible(body == Body::none);
    _main->setVisible(body != Body::none);
    // Asks the plan and not the body, so while an older plan with items is held the button stays
    // visible, though disabled, during a new detection.
    const bool hasFindings = _state.board().plan() && !_state.board().plan()->items().empty();
    _redetect->setVisible(body != Body::none && hasFindings);
    _redetect->setEnabled(!_state.detection().detecting() && !_state.removal().removing());
    // Must run before the calls below: `_detectingView()` and its siblings cast the current body
    // widget and would return null for the previous one.
    _show(body);
    if (body == Body::detecting)
        _detectingView()->sync();
    else if (body == Body::prompt)
        _detectPrompt()->sync();
    else if (body == Body::findings)
        _findingsView()->sync();
    else if (body == Body::folderChanged && _empty)
        _empty->setMessage(tr("These results are for \"%1\". Rescan to look inside \"%2\".")
                               .arg(qs(_state.scan().scanResult()->root), qs(_state.scanRoot())));
    // A scan or a detection would be turned away while a removal runs.
    if (_empty && _empty->action()) _empty->action()->setEnabled(!_state.removal().removing());
}

void CleanupPage::_show(Body body) {
    // Keeps the existing widget, and with it scroll position and focus, when the choice is
    // unchanged. If the widget was destroyed elsewhere, its QPointer is null and the body is built
    // anew.
    if (body == _body && (_bodyWidget || body == Body::none)) return;
    _body = body;
    if (_bodyWidget) {
        // This can run inside a click on a button of the old body, so deletion waits for the event
        // loop. Hiding it first keeps it from showing next to its replacement.
        _bodyWidget->hide();
        _bodyWidget->deleteLater();
    }
    _bodyWidget = nullptr;
    // Otherwise `sync()` would go on updating the old message until its deferred deletion.
    _empty = nullptr;
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) delete item;  // rows; their widgets go below
    if (body == Body::none) return;

    QWidget* w = nullptr;
    // Narrow bodies sit centred at the top and take their full width (up to their maximum),
    // so wrapped texts measure their height at the width they are shown at.
    auto centred = [this](QWidget* widget) {
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        // The stretches 1, 100 and 1 split a width of 1020 into about 10, 1000 and 10. Once the
        // widget reaches its maximum width, the side stretches share the rest.
        row->addWidget(widget, 100);
        row->addStretch(1);
        _bodyLayout->addLayout(row);
    };
    switch (body) {
        case Body::detecting: {
            w = new detail::DetectingView(_state.detection(), _main);
            centred(w);
            break;
        }
        case Body::folderChanged: {
            auto* rescan =
                ui::button(ui::ButtonKind::filled, tr("Rescan this folder"), IconName::refresh);
            rescan->setAccessibleName(rescan->text());
            connect(rescan, &QPushButton::clicked, this,
                    [this] { detach(_state.startScan(), "scan"); });
            // The message starts empty; `sync()` fills it in right after, and again whenever the
            // chosen folder changes while this body stays.
            _empty = new EmptyState(IconName::syncProblem, tr("Folder changed"), QString(), rescan,
                                    _main);
            w = _empty;
            centred(w);
            break;
        }
        case Body::prompt: {
            w = new detail::DetectPrompt(_state, _main);
            centred(w);
            break;
        }
        case Body::findings: {
            w = new detail::FindingsView(_state, _main);
            _bodyLayout->addWidget(w, 1);
            break;
        }
        case Body::nothingFound: {
            auto* again =
                ui::button(ui::ButtonKind::outlined, tr("Detect again"), IconName::refresh);
            again->setAccessibleName(again->text());
            connect(again, &QPushButton::clicked, this, [this] { _state.runCleanupScan(); });
            _empty = new EmptyState(
                IconName::verified, tr("Nothing clearly reclaimable"),
                tr("Your scanned folder is already tidy — no caches, build artifacts or "
                   "duplicates that are safe to remove."),
                again, _main);
            w = _empty;
            centred(w);
            break;
        }
        case Body::none:
            break;
    }
    // Pushes the narrow bodies to the top. The findings view was added with stretch 1 and takes
    // the whole height instead.
    if (body != Body::findings) _bodyLayout->addStretch(1);
    _bodyWidget = w;
    if (w) {
        // Bodies are created long after the header, so the keyboard order from the button into the
        // new body is set again for each one.
        setTabOrder(_redetect, w);
        w->show();
    }
}

}  // namespace vantorra
