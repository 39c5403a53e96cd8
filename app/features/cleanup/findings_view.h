#pragma once

#include "features/cleanup/findings_model.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;

namespace vantorra {

class AppState;
class FindingsListView;

namespace detail {

class ActionBar;
class AiSection;
class SummaryCard;

// The findings view: briefing, AI section, filters, bulk selection, the grouped list and the
// action bar.
class FindingsView : public QWidget {
    Q_OBJECT
public:
    explicit FindingsView(AppState& state, QWidget* parent = nullptr);
    void sync();

    void setAgeFilter(int days);
    void setSizeFilter(std::int64_t bytes);
    void resetFilters();
    // The bulk ticks: allowed items only (and for "Safe only", low tier without recent files).
    void selectAll();
    void selectSafeOnly();
    void selectGroup(ClutterCategory category);
    // Items "Safe only" would tick.
    std::vector<std::shared_ptr<PlanItem>> safeCandidates() const;
    bool hasSafeCandidate() const;

private:
    QString _countText() const;
    void _syncFilterBar();
    void _syncSelectionBar();
    void _syncNoMatch();

    AppState& _state;
    FindingsModel* _model;
    SummaryCard* _summary;
    AiSection* _ai;
    QPushButton* _age;
    QPushButton* _size;
    QMenu* _ageMenu;
    QMenu* _sizeMenu;
    QPushButton* _reset;
    QLabel* _count;
    QPushButton* _selectAll;
    QPushButton* _safeOnly;
    QPushButton* _clear;
    FindingsListView* _list;
    QLabel* _noMatch;
    ActionBar* _actionBar;
};

}  // namespace detail

}  // namespace vantorra
