/*
 * Builds the cleanup findings page and keeps it in step with the shared app state. The board in
 * AppState holds the plan and takes tick changes, while FindingsModel turns that plan into
 * filtered, grouped rows for the list, the labels and the action bar. User actions take two paths:
 * filter changes go to the model and then run sync(), while ticks and bulk selections go to the
 * board and do not call sync() here. sync() hands the board's current plan to the model first and
 * then refreshes the widgets that read from it.
 */
#include "features/cleanup/findings_view.h"

#include "elements/layout.h"
#include "features/cleanup/action_bar.h"
#include "features/cleanup/ai_section.h"
#include "features/cleanup/findings_list.h"
#include "features/cleanup/summary_card.h"
#include "features/settings/keep_list_card.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/text_util.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace vantorra {

namespace detail {

FindingsView::FindingsView(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state), _model(new FindingsModel(this)) {
    // Both explainer callbacks keep this reference rather than a copy, so the board's copilot has
    // to outlive the model's use of them.
    const RuleBasedCopilot& copilot = state.board().copilot();
    _model->setExplainer([&copilot](const Finding& f) { return qs(copilot.explain(f)); },
                         [&copilot](const Finding& f) { return copilot.explanationLength(f); });
    // A tick asked for through the model is passed on to the board, which stays the one place
    // where selections are changed. The model picks up the result when it next re-reads the plan's
    // ticks.
    _model->setToggleHandler([this](const std::shared_ptr<PlanItem>& item, bool value) {
        _state.board().toggleItem(item, value);
    });

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Everything above the entries scrolls with them, so a short window (or an open AI box)
    // never squeezes the list to a few rows. Made before the list: Tab meets it first.
    auto* head = new QWidget(this);
    head->setObjectName(QStringLiteral("findingsHead"));
    auto* headCol = new QVBoxLayout(head);
    headCol->setContentsMargins(0, 0, 0, 4);
    headCol->setSpacing(12);
    _summary = new SummaryCard(state.board(), state.scan(), head);
    headCol->addWidget(_summary);
    _ai = new AiSection(state, head);
    headCol->addWidget(_ai);

    // Filter bar.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    auto* funnel = new QLabel(head);
    icons::bind(funnel, IconName::filter, Tone::muted, 18);
    filters->addWidget(funnel);
    filters->addWidget(ui::label(tr("Filter"), TextStyle::labelLarge, Tone::secondary, head));
    _age = ui::button(ui::ButtonKind::outlined, QString(), head);
    _size = ui::button(ui::ButtonKind::outlined, QString(), head);
    _ageMenu = new QMenu(_age);
    _sizeMenu = new QMenu(_size);
    auto* ageGroup = new QActionGroup(_ageMenu);
    for (const auto& c : ageFilterChoices()) {
        // The labels are looked up in the translation context "vantorra::FindingsModel", not in
        // this class's own. _syncFilterBar() must use the same context, or the button text and the
        // menu entry could differ in a translated build.
        QAction* a =
            _ageMenu->addAction(QCoreApplication::translate("vantorra::FindingsModel", c.label));
        a->setCheckable(true);
        // The raw filter value travels with the action, so _syncFilterBar() can find the active
        // entry by number instead of by its translated text.
        a->setData(static_cast<qlonglong>(c.value));
        ageGroup->addAction(a);
        // Copied out of the loop variable because the lambda runs long after the loop has ended.
        const int days = static_cast<int>(c.value);
        connect(a, &QAction::triggered, this, [this, days] { setAgeFilter(days); });
    }
    auto* sizeGroup = new QActionGroup(_sizeMenu);
    for (const auto& c : sizeFilterChoices()) {
        QAction* a =
            _sizeMenu->addAction(QCoreApplication::translate("vantorra::FindingsModel", c.label));
        a->setCheckable(true);
        a->setData(static_cast<qlonglong>(c.value));
        sizeGroup->addAction(a);
        const std::int64_t bytes = c.value;
        connect(a, &QAction::triggered, this, [this, bytes] { setSizeFilter(bytes); });
    }
    _age->setMenu(_ageMenu);
    _size->setMenu(_sizeMenu);
    for (auto* b : {_age, _size}) {
        // A chevron after the text instead of the style's corner arrow.
        b->setLayoutDirection(Qt::RightToLeft);
        b->setStyleSheet(styles::noMenuIndicator());
        icons::bind(b, IconName::chevronDown, Tone::secondary, 16);
    }
    filters->addWidget(_age);
    filters->addWidget(_size);
    _reset = ui::button(ui::ButtonKind::text, tr("Reset"), IconName::close, head);
    _reset->setAccessibleName(tr("Reset"));
    filters->addWidget(_reset);
    filters->addStretch(1);
    headCol->addLayout(filters);
    connect(_reset, &QPushButton::clicked, this, &FindingsView::resetFilters);

    // Selection bar.
    auto* selection = new QHBoxLayout;
    selection->setSpacing(4);
    _count = ui::label(QString(), TextStyle::titleSmall, Tone::text, head);
    selection->addWidget(_count);
    selection->addStretch(1);
    _selectAll = ui::button(ui::ButtonKind::text, tr("Select all"), IconName::doneAll, head);
    _safeOnly = ui::button(ui::ButtonKind::text, tr("Safe only"), IconName::shield, head);
    _clear = ui::button(ui::ButtonKind::text, tr("Clear"), IconName::removeDone, head);
    for (auto* b : {_selectAll, _safeOnly, _clear}) {
        b->setAccessibleName(b->text());
        selection->addWidget(b);
    }
    headCol->addLayout(selection);
    connect(_selectAll, &QPushButton::clicked, this, &FindingsView::selectAll);
    connect(_safeOnly, &QPushButton::clicked, this, &FindingsView::selectSafeOnly);
    connect(_clear, &QPushButton::clicked, this, [this] { _state.board().clearSelection(); });

    _noMatch =
        ui::label(tr("No findings match the filter."), TextStyle::bodyMedium, Tone::muted, head);
    _noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headCol->addWidget(_noMatch);

    _list = new FindingsListView(_model, this);
    // The list gets all the spare height; the action bar, added later without a stretch factor,
    // stays below it and does not scroll.
    col->addWidget(_list, 1);
    _list->setHead(head);
    connect(_list, &FindingsListView::headerToggled, this,
            [this](ClutterCategory c) { _model->toggleExpanded(c); });
    connect(_list, &FindingsListView::groupSelectAll, this, &FindingsView::selectGroup);
    connect(_list, &FindingsListView::keepRequested, this,
            [this](const std::shared_ptr<PlanItem>& item, bool wholeRule) {
                keepFinding(_state.ai(), item->finding, wholeRule, this);
            });

    _actionBar = new ActionBar(state, this);
    // The bar reads its totals from the same model as the list, which is why sync() updates the
    // model before the bar.
    _actionBar->setTotalsSource(_model);
    col->addWidget(_actionBar);

    // Joins the separate parts into one Tab path: from Reset to the selection buttons, then from
    // Clear to the list, and from there to the bin button.
    setTabOrder(_reset, _selectAll);
    setTabOrder(_clear, _list);
    setTabOrder(_list, _actionBar->binButton());
    // Has to come last, since it uses the widgets and menus created above.
    sync();
}

void FindingsView::sync() {
    // Must run before the steps below: the counts, the visible buttons and the action bar's totals
    // are all read from the model. With an unchanged plan this only refreshes ticks, so it is
    // cheap enough to call after each filter change.
    _model->setPlan(_state.board().plan());
    _summary->setVisible(_state.board().briefing().has_value());
    _summary->sync();
    // A result that already exists keeps the section on screen even when the AI is no longer
    // configured.
    _ai->setVisible(_state.ai().configured() || _state.ai().result().has_value());
    _ai->sync();
    _syncFilterBar();
    _syncSelectionBar();
    _syncNoMatch();
    _actionBar->sync();
}

void FindingsView::_syncFilterBar() {
    // Gives an empty string for a value that is not among the choices, which would leave the
    // button without text, so filters should be set to listed values.
    auto labelFor = [](const std::vector<FilterChoice>& choices, std::int64_t value) {
        for (const auto& c : choices)
            if (c.value == value)
                return QCoreApplication::translate("vantorra::FindingsModel", c.label);
        return QString();
    };
    const QString age = labelFor(ageFilterChoices(), _model->ageFilterDays());
    const QString size = labelFor(sizeFilterChoices(), _model->minSizeFilter());
    _age->setText(age);
    _age->setAccessibleName(age);
    _size->setText(size);
    _size->setAccessibleName(size);
    // setChecked() does not emit triggered(), so marking the active entry cannot call
    // setAgeFilter() again and loop back into sync().
    for (QAction* a : _ageMenu->actions())
        a->setChecked(a->data().toLongLong() == _model->ageFilterDays());
    for (QAction* a : _sizeMenu->actions())
        a->setChecked(a->data().toLongLong() == _model->minSizeFilter());
    _reset->setVisible(_model->ageFilterDays() != 0 || _model->minSizeFilter() != 0);
}

void FindingsView::_syncSelectionBar() {
    _count->setText(_countText());
    _selectAll->setEnabled(_model->passingCount() > 0);
    _safeOnly->setVisible(hasSafeCandidate());
}

void FindingsView::_syncNoMatch() {
    _noMatch->setVisible(_model->passingCount() == 0);
}

// With 12 findings of which 5 pass, this gives "12 findings" while both filters are 0 and "5 of 12
// findings" once either is set.
QString FindingsView::_countText() const {
    const int n = _model->totalCount();
    if (_model->ageFilterDays() == 0 && _model->minSizeFilter() == 0)
        return tr("%1 findings").arg(n);
    return tr("%1 of %2 findings").arg(_model->passingCount()).arg(n);
}

// Passes the current size filter along unchanged, because the model takes both filters in one
// call; setSizeFilter() does the same with the age.
void FindingsView::setAgeFilter(int days) {
    _model->setFilters(days, _model->minSizeFilter());
    sync();
}

void FindingsView::setSizeFilter(std::int64_t bytes) {
    _model->setFilters(_model->ageFilterDays(), bytes);
    sync();
}

void FindingsView::resetFilters() {
    _model->setFilters(0, 0);
    sync();
}

// An item must pass the filters, be allowed, have low tier and contain no recent files. Keep these
// conditions equal to those in hasSafeCandidate(), or the "Safe only" button could show with
// nothing to tick.
std::vector<std::shared_ptr<PlanItem>> FindingsView::safeCandidates() const {
    std::vector<std::shared_ptr<PlanItem>> out;
    for (const auto& item : _model->passingItems())
        if (item->verdict.allowed && item->finding.tier == RiskTier::low &&
            !item->finding.containsRecentFiles)
            out.push_back(item);
    return out;
}

// Same test as safeCandidates(), but it stops at the first match and builds no list, as it runs on
// every sync().
bool FindingsView::hasSafeCandidate() const {
    for (const auto& item : _model->items())
        if (item->verdict.allowed && item->finding.tier == RiskTier::low &&
            !item->finding.containsRecentFiles && _model->passes(item))
            return true;
    return false;
}

void FindingsView::selectAll() {
    // Hands over the passing items without looking at their verdicts, so leaving out those that
    // are not allowed is up to the board.
    _state.board().selectItems(_model->passingItems());
}
void FindingsView::selectSafeOnly() {
    _state.board().selectItems(safeCandidates());
}
// Takes only the group's passing items; those hidden by a filter are not handed to the board.
void FindingsView::selectGroup(ClutterCategory category) {
    _state.board().selectItems(_model->groupItems(category));
}

}  // namespace detail

}  // namespace vantorra
