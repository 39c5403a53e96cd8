/*
 * Adds findings to the stored keep-list and shows that list with a way to remove entries. The
 * settings store is the source of truth: the card reads it in sync(), and a removal loads the
 * list, changes it, saves it and syncs again. The store pointer can be null, so each use checks it
 * first.
 */
#include "features/settings/keep_list_card.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "services/logging.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "theme/styles.h"
#include "theme/tokens.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace vantorra {

// Without a settings store this returns with no message. A failed save arrives as an exception:
// its details go to the log and the user sees a short notice.
void keepFinding(AiCopilot& ai, const Finding& finding, bool wholeRule, QWidget* anchor) {
    SettingsStore* settings = ai.settingsStore();
    if (!settings) return;
    try {
        settings->addToKeepList(keepEntryFor(finding, wholeRule));
        SnackBar::show(
            anchor, QCoreApplication::translate("vantorra::KeepListCard",
                                                "Not suggested again from the next detection on."));
    } catch (const std::exception& e) {
        Log::warn(std::string("Keep-list not saved: ") + e.what());
        SnackBar::show(anchor, QCoreApplication::translate("vantorra::KeepListCard",
                                                           "Could not save the list."));
    }
}

KeepListCard::KeepListCard(AiCopilot& ai, QWidget* parent) : QFrame(parent), _ai(ai) {
    setObjectName(QStringLiteral("keepListCard"));
    setProperty("role", QStringLiteral("card"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 20);
    col->setSpacing(0);
    col->addWidget(ui::label(tr("Never suggested again"), TextStyle::titleLarge, Tone::text, this));
    col->addSpacing(6);
    auto* note = ui::label(tr("Detection and the AI copilot skip these, from the next "
                              "detection on. Add one with \"Never suggest this "
                              "again\" on a finding."),
                           TextStyle::bodySmall, Tone::muted, this);
    note->setWordWrap(true);
    col->addWidget(note);
    col->addSpacing(8);
    _problem = ui::label(QString(), TextStyle::bodySmall, Tone::text, this);
    _problem->setObjectName(QStringLiteral("keepListProblem"));
    _problem->setWordWrap(true);
    // The message includes the loader's error text, which is shown literally.
    _problem->setTextFormat(Qt::PlainText);
    _problem->setStyleSheet(styles::textColor(tokens::error.pick(false)));
    col->addWidget(_problem);
    _none = ui::label(tr("Nothing kept."), TextStyle::bodySmall, Tone::muted, this);
    col->addWidget(_none);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    col->addLayout(rows);
    // Must exist before sync(), which fills the rows through it.
    _rows = std::make_unique<RemovableRows>(this, rows);
    sync();
}

// Both values go into one arg() call, so a path that itself contains "%2" is not altered by the
// category label.
QString KeepListCard::entryText(const KeepEntry& entry) {
    QString text = QString::fromStdString(entry.path);
    if (entry.category)
        text = tr("%1 — only %2").arg(text, coreText(clutterCategoryLabel(*entry.category)));
    return text;
}

// The stored list can change while the card is hidden, for example through keepFinding(), so it is
// read again on each show.
void KeepListCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    sync();
}

void KeepListCard::sync() {
    std::vector<KeepEntry> entries;
    std::optional<std::string> problem;
    // With no store both values stay empty, and the card looks the same as with an empty list.
    if (SettingsStore* settings = _ai.settingsStore()) {
        auto loaded = settings->loadKeepList();
        entries = std::move(loaded.entries);
        problem = std::move(loaded.error);
    }
    _problem->setText(
        problem ? tr("The saved list cannot be used (%1); nothing is kept until it is replaced.")
                      .arg(QString::fromStdString(*problem))
                : QString());
    _problem->setVisible(problem.has_value());
    std::vector<QString> texts;
    texts.reserve(entries.size());
    for (const KeepEntry& entry : entries) texts.push_back(entryText(entry));
    // The callback takes its own copy of the entries, since the local vector ends with this call.
    // Index i then refers to the list these rows were made from, even if the stored one has
    // changed since.
    _rows->show(texts, [this, entries](std::size_t i) { _remove(entries[i]); });
    // A list that cannot be used shows the problem instead, so it is not mistaken for an empty
    // one.
    _none->setVisible(entries.empty() && !problem);
}

// Loads the list afresh and removes by value, so entries added since the rows were drawn are kept
// and duplicates of this one go together. The reference points into the row's callback, so it is
// not used after sync() replaces the rows.
void KeepListCard::_remove(const KeepEntry& entry) {
    SettingsStore* settings = _ai.settingsStore();
    if (!settings) return;
    auto entries = settings->loadKeepList().entries;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    try {
        settings->saveKeepList(entries);
    } catch (const std::exception& e) {
        Log::warn(std::string("Keep-list not saved: ") + e.what());
        SnackBar::show(this, tr("Could not save the list."));
    }
    // Runs after a failed save too, so the rows show what is stored and not what was attempted.
    sync();
}

}  // namespace vantorra
