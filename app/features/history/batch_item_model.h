/*
 * Offers a batch to a list view, with extra roles for the category, share and size text that the
 * painted rows need.
 */
#pragma once

#include "models/quarantine.h"

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

namespace vantorra::detail {

// The items of one batch, in manifest order.
class BatchItemModel : public QAbstractListModel {
public:
    // Starts above Qt::UserRole to keep clear of Qt's own roles.
    enum Role { CategoryRole = Qt::UserRole + 1, FractionRole, SizeTextRole };

    explicit BatchItemModel(QObject* parent) : QAbstractListModel(parent) {}

    void setBatch(const QuarantineBatch& batch);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<QuarantineItem> _items;
    // The divisor for FractionRole.
    std::int64_t _total = 0;
};

}  // namespace vantorra::detail
