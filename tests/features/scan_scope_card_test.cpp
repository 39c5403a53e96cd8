/*
 * Checks that a settings card keeps the scan options on screen, in the state and in the stored
 * preferences in step, and that the visualize page names the folders a scan left out. The card
 * works on an AppState whose store wraps the preferences of a private home, while a scripted
 * picker answers in place of a folder dialog. Clicks go through the card's widgets, and the
 * outcome is read back through a fresh store and later a second card. The summary text is checked
 * on hand-made nodes, without a scan.
 */
#include "features/settings/scan_scope_card.h"

#include "elements/toggle_switch.h"
#include "features/screen_test_support.h"
#include "features/visualize/visualize_page.h"
#include "platform/folder_picker.h"
#include "platform/platform_services.h"
#include "services/settings_store.h"
#include "state/app_state.h"
#include "support/accessible.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

namespace vantorra {
namespace {

using test::findByAccessibleName;
using test::UiHome;

// The switch is looked up by this accessible name, so it has to match the card's wording exactly.
const QString kCross = QStringLiteral("Scan other file systems too");

// Hands out the folders it was given, one per call, then reports a dismissal.
class ListPicker : public FolderPicker {
public:
    // Used up from the front, so the order here is the order of the answers. An empty list means
    // every further call is a dismissal.
    std::vector<std::string> folders;
    // Not a coroutine itself: the next folder is taken off the list during the call, and only the
    // ready answer is handed to one.
    QCoro::Task<std::optional<std::string>> pickFolder(std::string) override {
        std::optional<std::string> next;
        if (!folders.empty()) {
            next = folders.front();
            folders.erase(folders.begin());
        }
        return reply(next);
    }

private:
    // Takes the folder by value, so the coroutine holds its own copy and refers to neither the
    // picker nor the caller's local.
    static QCoro::Task<std::optional<std::string>> reply(std::optional<std::string> folder) {
        co_return folder;
    }
};

// Each call makes a new store over the same preferences, so two states share only what was really
// saved.
std::unique_ptr<AppState> stateWithSettings(const UiHome& home) {
    return std::make_unique<AppState>(false, false, AiSettings::defaults(), std::nullopt,
                                      ThemeMode::light, nullptr,
                                      std::make_shared<SettingsStore>(home.prefs()));
}

TEST(ScanScopeCardTest, SwitchPickerAndRemoveChangeTheSavedOptions) {
    UiHome home;
    auto picker = std::make_shared<ListPicker>();
    // The name holds a two-byte UTF-8 character and an ampersand, which Qt reads as a shortcut
    // mark in button texts. Both must come through unchanged in the row, the button's name and the
    // stored path.
    const std::string odd = home.tree().dir("caf\xc3\xa9 & more");
    picker->folders = {home.tree().dir("vms"), odd};
    auto state = stateWithSettings(home);
    ScanScopeCard card(*state, picker);
    card.resize(600, 400);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_FALSE(findByAccessibleName<ToggleSwitch>(&card, kCross)->isChecked());
    EXPECT_TRUE(test::removableRows(&card).empty());

    QTest::mouseClick(findByAccessibleName<ToggleSwitch>(&card, kCross), Qt::LeftButton);
    EXPECT_TRUE(state->scanOptions().crossFileSystems);
    for (int i = 0; i < 3; ++i) {  // two folders, then a dismissal that changes nothing
        findByAccessibleName<QPushButton>(&card, QStringLiteral("Exclude a folder…"))->click();
        // Gives the picker's answer and the change to the rows time to arrive before the next
        // click.
        QTest::qWait(50);
    }
    ASSERT_TRUE(test::waitUntil([&] { return test::removableRows(&card).size() == 2; }));
    // The rows keep the order of picking: "vms" stays first although the other name sorts before
    // it.
    EXPECT_EQ(test::removableRows(&card),
              (std::vector<QString>{QString::fromStdString(home.tree() / "vms"),
                                    QString::fromStdString(odd)}));
    test::saveShot(&card, QStringLiteral("settings_scan_scope_light"));

    // What a new start reads back.
    auto reread = [&home] { return SettingsStore(home.prefs()).loadScanOptions(); };
    EXPECT_TRUE(reread().crossFileSystems);
    EXPECT_EQ(reread().excluded, (std::vector<std::string>{home.tree() / "vms", odd}));

    findByAccessibleName<QPushButton>(
        &card, QStringLiteral("Remove ") + QString::fromStdString(home.tree() / "vms"))
        ->click();
    EXPECT_EQ(test::removableRows(&card), std::vector<QString>{QString::fromStdString(odd)});
    // Read back right after the click, so removing a row must save at once, with no separate apply
    // step.
    EXPECT_EQ(reread().excluded, std::vector<std::string>{odd});
    EXPECT_NE(findByAccessibleName<QPushButton>(
                  &card, QStringLiteral("Remove ") + QString::fromStdString(odd)),
              nullptr);

    // A second card (a new window) starts from the stored options.
    auto again = stateWithSettings(home);
    ScanScopeCard second(*again, picker);
    EXPECT_TRUE(findByAccessibleName<ToggleSwitch>(&second, kCross)->isChecked());
    EXPECT_EQ(test::removableRows(&second), std::vector<QString>{QString::fromStdString(odd)});
}

TEST(ScanScopeCardTest, TheVisualizeSummaryNamesEachFolderNotScanned) {
    auto unscanned = [](const char* path, Unscanned why) {
        FsNode n;
        n.path = path;
        n.isDir = true;
        n.unscanned = why;
        return n;
    };
    const FsNode mount = unscanned("/home/u/mnt", Unscanned::otherFileSystem);
    const FsNode vms = unscanned("/home/u/VMs", Unscanned::excluded);
    // With nothing left out there is no text at all, not even the "Not scanned:" heading.
    EXPECT_EQ(VisualizePage::notScannedText({}), QString());
    // Folders keep the order they were given in, and each carries its own reason in brackets.
    EXPECT_EQ(VisualizePage::notScannedText({mount, vms}),
              QStringLiteral("Not scanned: /home/u/mnt (other file system — not scanned) · "
                             "/home/u/VMs (excluded — not scanned)"));
}

}  // namespace
}  // namespace vantorra
