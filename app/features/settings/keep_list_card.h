#pragma once

#include "features/settings/removable_rows.h"
#include "models/keep_list.h"

#include <QFrame>
#include <memory>

class QLabel;

namespace vantorra {

class AiCopilot;

// Keeps a finding from the next detection on (its path, or with `wholeRule` what its rule
// finds in its folder) and says so in a snack bar over `anchor`.
void keepFinding(AiCopilot& ai, const Finding& finding, bool wholeRule, QWidget* anchor);

// What detection never suggests again, with "Remove" per entry. Read from the preferences
// whenever the card is shown or changed; a stored list that cannot be read is named here.
class KeepListCard : public QFrame {
    Q_OBJECT
public:
    explicit KeepListCard(AiCopilot& ai, QWidget* parent = nullptr);

    // Reads the stored list again and rebuilds the rows.
    void sync();
    // "{path}" or "{path} — only {category label}".
    static QString entryText(const KeepEntry& entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _remove(const KeepEntry& entry);

    AiCopilot& _ai;
    QLabel* _none = nullptr;
    QLabel* _problem = nullptr;
    std::unique_ptr<RemovableRows> _rows;
};

}  // namespace vantorra
