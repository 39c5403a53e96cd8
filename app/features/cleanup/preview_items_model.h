#pragma once

#include "models/delete_plan.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

namespace vantorra::detail {

// The approved items, one painted row each (plans can hold tens of thousands).
class PreviewItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PreviewItemsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setItems(std::vector<std::shared_ptr<PlanItem>> items);
    const std::vector<std::shared_ptr<PlanItem>>& items() const { return _items; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::shared_ptr<PlanItem>> _items;
};

}  // namespace vantorra::detail
