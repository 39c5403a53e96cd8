/*
 * Follows a keep choice from end to end: a finding's menu emits a request, keepFinding() records
 * it in the settings, the settings card lists it as a row, and a button there removes it again.
 * The single test runs these stages in order on one state and one set of preferences, so each
 * builds on the one before. The card is synced by hand after a change made outside it. The last
 * stage overwrites the saved list with an unusable one and therefore has to come last.
 */
#include "features/cleanup/findings_list.h"
#include "features/screen_test_support.h"
#include "features/settings/keep_list_card.h"
#include "platform/platform_services.h"
#include "services/settings_store.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "support/accessible.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace vantorra {
namespace {

using test::UiHome;

// Fills in a record only; size and tier are fixed and the disk is not read. The name is what
// follows the last slash, so ".../work/notes.tmp" gives "notes.tmp". Without a slash, npos + 1
// wraps to 0 and the whole path is the name.
Finding finding(const std::string& id, const std::string& path, ClutterCategory category) {
    Finding f;
    f.id = id;
    f.path = path;
    f.name = path.substr(path.rfind('/') + 1);
    f.sizeBytes = 1000;
    f.fileCount = 1;
    f.category = category;
    f.tier = RiskTier::review;
    return f;
}

TEST(KeepListUi, AFindingsMenuKeepsAndTheSettingsCardListsAndRemoves) {
    UiHome home;
    const std::string modules = home.tree().dir("work/web/node_modules");
    const std::string tmp = home.tree().file("work/notes.tmp", "x");
    // The store works on the home's preferences, which lets the test read them back later through
    // a second store.
    auto state = std::make_unique<AppState>(false, false, AiSettings::defaults(), home.path(),
                                            ThemeMode::light, nullptr,
                                            std::make_shared<SettingsStore>(home.prefs()));
    state->board().apply({finding("f-0", modules, ClutterCategory::devArtifact),
                          finding("f-1", tmp, ClutterCategory::temp)},
                         home.path());
    FindingsModel model;
    model.setPlan(state->board().plan());
    // Both categories are opened so that their findings have rows for rowOf() to find.
    model.setExpanded(ClutterCategory::devArtifact, true);
    model.setExpanded(ClutterCategory::temp, true);
    FindingsListView list(&model);
    // The view only emits the request; this connection does the keeping. `wholeRule` tells the
    // folder-wide choice from the single path.
    QObject::connect(&list, &FindingsListView::keepRequested,
                     [&](const std::shared_ptr<PlanItem>& item, bool wholeRule) {
                         keepFinding(state->ai(), item->finding, wholeRule, &list);
                     });
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    KeepListCard card(state->ai());
    EXPECT_TRUE(test::removableRows(&card).empty());

    auto rowOf = [&](const std::string& path) {
        // Header rows have no item and are skipped. A path without a row gives an invalid index.
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r, 0);
            if (model.itemAt(i) && model.itemAt(i)->finding.path == path) return i;
        }
        return QModelIndex();
    };
    EXPECT_EQ(list.openFindingMenu(model.index(0, 0), QPoint(5, 5)), nullptr);  // a header
    struct Step {
        std::string path;
        int action;  // 0: this path, 1: the rule in its folder
        QString label;
        QString shown;
    };
    // The first step keeps one path. The second keeps a rule for the folder above node_modules,
    // limited to its category, so its row names work/web and that category.
    const std::vector<Step> steps = {
        {tmp, 0, QStringLiteral("Never suggest this again"), QString::fromStdString(tmp)},
        {modules, 1,
         QStringLiteral("Never suggest Dev build artifacts in %1 again")
             .arg(QString::fromStdString(home.tree() / "work/web")),
         QString::fromStdString(home.tree() / "work/web") +
             QStringLiteral(" — only Dev build artifacts")},
    };
    std::vector<QString> expected;
    for (const auto& s : steps) {
        QMenu* menu = list.openFindingMenu(rowOf(s.path), QPoint(5, 5));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 2);
        QAction* a = menu->actions().at(s.action);
        EXPECT_EQ(a->text(), s.label);
        a->trigger();
        menu->close();
        expected.push_back(s.shown);
        card.sync();
        // The list grows by one per step, so this also checks that earlier entries stay and that
        // rows keep the order in which they were added.
        EXPECT_EQ(test::removableRows(&card), expected);
    }
    // The findings on screen stay until the next detection.
    EXPECT_EQ(state->board().findings()->size(), 2U);

    test::pressByAccessibleName<QPushButton>(&card, QStringLiteral("Remove ") + expected[0]);
    // No sync() here: a removal made on the card has to update its own rows.
    EXPECT_EQ(test::removableRows(&card), std::vector<QString>{expected[1]});
    // A new store reads the preferences again, which shows that the removal was saved and not just
    // made in memory.
    const auto stored = SettingsStore(home.prefs()).loadKeepList();
    ASSERT_EQ(stored.entries.size(), 1U);
    EXPECT_EQ(stored.entries[0],
              (KeepEntry{home.tree() / "work/web", ClutterCategory::devArtifact}));
    test::saveShot(&card, QStringLiteral("settings_keep_list_light"));

    // A hand-edited list is named, never applied, and the card still works.
    home.prefs()->setString("keep_list_json", "[{\"path\": 1}]");
    card.sync();
    EXPECT_TRUE(test::removableRows(&card).empty());
    QLabel* problem = test::findByAccessibleName<QLabel>(
        &card, QStringLiteral("The saved list cannot be used (entry 1 has no absolute path); "
                              "nothing is kept until it is replaced."));
    ASSERT_NE(problem, nullptr);
    // The card is never shown by this test, so isVisible() would be false for its children in any
    // case; isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(problem->isHidden());
}

}  // namespace
}  // namespace vantorra
