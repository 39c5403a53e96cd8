#pragma once

#include "features/history/batch_card.h"

#include <QLayout>
#include <QList>
#include <QWidget>
#include <algorithm>

namespace vantorra::test {

// The batch cards a History page shows, top to bottom. The card of a batch that left is hidden
// at once and goes later, so it is not among them.
inline QList<detail::BatchCard*> batchCards(QWidget* page) {
    QList<detail::BatchCard*> cards;
    for (auto* card : page->findChildren<detail::BatchCard*>())
        if (!card->isHidden()) cards << card;
    auto place = [](detail::BatchCard* card) {
        return card->parentWidget()->layout()->indexOf(card);
    };
    std::sort(cards.begin(), cards.end(),
              [&](detail::BatchCard* a, detail::BatchCard* b) { return place(a) < place(b); });
    return cards;
}

}  // namespace vantorra::test
