#include "features/cleanup/cleanup_page.h"

#include "elements/finding_card.h"
#include "elements/item_rows_accessible.h"
#include "elements/layout.h"
#include "elements/removal_actions.h"
#include "elements/scan_state.h"
#include "elements/snack_bar.h"
#include "features/cleanup/action_bar.h"
#include "features/cleanup/findings_list.h"
#include "features/cleanup/preview_dialog.h"
#include "features/cleanup/summary_card.h"
#include "features/screen_test_support.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "theme/app_theme.h"
#include "util/format.h"
#include "util/posix_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace vantorra {
namespace {

using detail::FindingsView;
using test::UiHome;
using test::waitUntil;

// The views the page shows under its header, and the scan state view in their place before a
// finished scan.
enum class View { scanState, detecting, folderChanged, prompt, findings, nothingFound, unclear };

constexpr std::int64_t kDay = 86400;

void setAge(const std::string& path, std::int64_t days) {
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = QDateTime::currentSecsSinceEpoch() - days * kDay;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Every file and folder under `root` made `days` old.
void ageTree(const std::string& root, std::int64_t days) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(root)) setAge(e.path().string(), days);
    setAge(root, days);
}

// A picture of `w` without letting events run first (for states that end as soon as they do).
void saveShotNow(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(VANTORRA_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    if (w->layout()) w->layout()->activate();
    w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

void keyClick(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                    key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

using test::accessibleName;

template <typename T = QPushButton>
T* buttonNamed(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<T*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The preview's "Approve · {size}" button, found by its name.
QPushButton* approveIn(QWidget* dialog) {
    const QString name = test::nameStartingWith(test::shownAccessibleNames<QPushButton>(dialog),
                                                QStringLiteral("Approve · "));
    return name.isEmpty() ? nullptr : test::findByAccessibleName<QPushButton>(dialog, name);
}

// The warnings the preview shows above its list, top to bottom.
QStringList chipsIn(QWidget* dialog) {
    QStringList out;
    for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("chipText"))) out << l->text();
    return out;
}

// The preview's parts, by their names.
QListView* listIn(QWidget* dialog) {
    return test::findByAccessibleName<QListView>(dialog, QStringLiteral("Items to quarantine"));
}
QLineEdit* confirmIn(QWidget* dialog) {
    return test::findByAccessibleName<QLineEdit>(
        dialog, QStringLiteral("Type RECLAIM to confirm this large plan"));
}
QPushButton* cancelIn(QWidget* dialog) {
    return test::findByAccessibleName<QPushButton>(dialog, QStringLiteral("Cancel"));
}
QToolButton* closeIn(QWidget* dialog) {
    return test::findByAccessibleName<QToolButton>(dialog, QStringLiteral("Close"));
}

// The paths the preview lists, as its rows read out.
QStringList listedIn(QWidget* dialog) {
    QListView* list = listIn(dialog);
    return list ? test::rowNames(list) : QStringList();
}

// A home folder with clutter of several kinds; HOME is also the folder that gets scanned.
class CleanupPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        _env.set("TMPDIR", tmp.path());
        _env.set("XDG_DATA_HOME", tmp.path() + "/data");
        const auto& h = home.tree();
        h.file(".cache/someapp/blob", std::string(30000, 'a'));
        h.file(".cache/mozilla/cache2/entry", std::string(50000, 'b'));
        h.file(".npm/_cacache/index", std::string(20000, 'c'));
        h.file("projects/web/package.json", "{}");
        h.file("projects/web/node_modules/lib/index.js", std::string(80000, 'd'));
        h.file("projects/app/package.json", "{}");
        h.file("projects/app/node_modules/x/y.js", std::string(40000, 'e'));
        h.file("var/logs/app.log", std::string(1500, 'f'));
        h.file("notes.tmp", std::string(700, 'g'));
        ageTree(home.path(), 400);
        h.file(".cache/fresh/new.bin", std::string(9000, 'h'));  // recent: never pre-selected
    }
    void TearDown() override {
        page.reset();
        state.reset();
    }
    void open(const std::string& root) {
        state = std::make_unique<AppState>(root);
        page = std::make_unique<CleanupPage>(*state);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void scan() {
        state->startScan();
        ASSERT_TRUE(waitUntil([&] { return state->scan().phase() != ScanPhase::scanning; }));
        ASSERT_EQ(state->scan().phase(), ScanPhase::done);
    }
    void detect() {
        ASSERT_EQ(shownView(), View::prompt);
        test::pressByAccessibleName<QPushButton>(page.get(), QStringLiteral("Detect clutter"));
        ASSERT_TRUE(waitUntil([&] { return !state->detection().detecting(); }));
        ASSERT_TRUE(waitUntil([&] { return shownView() != View::detecting; }));
    }
    void openDetected() {
        open(home.path());
        scan();
        detect();
        ASSERT_EQ(shownView(), View::findings);
    }
    // The findings view on screen (one being replaced is hidden first).
    FindingsView* view() const {
        for (auto* v : page->findChildren<FindingsView*>())
            if (!v->isHidden()) return v;
        return nullptr;
    }
    // The one control the page shows under `name`, as a user reaching it by name would.
    template <typename T = QPushButton>
    T* named(const QString& name) const {
        return test::findByAccessibleName<T>(page.get(), name);
    }
    // Which view the page shows, told apart by what only that view puts on screen; unclear
    // when that is not exactly one.
    View shownView() const {
        const QStringList shown = screen();
        const std::pair<View, const char*> marks[] = {
            {View::detecting, "Running over the scanned index — your files are untouched."},
            {View::folderChanged, "Folder changed"},
            {View::prompt, "Detect clutter"},
            {View::findings, "Findings"},
            {View::nothingFound, "Nothing clearly reclaimable"},
        };
        std::vector<View> seen;
        for (const auto& [view, mark] : marks)
            if (shown.contains(QString::fromUtf8(mark))) seen.push_back(view);
        if (!shown.contains(QStringLiteral("Cleanup Copilot"))) seen.push_back(View::scanState);
        return seen.size() == 1 ? seen.front() : View::unclear;
    }
    // What the labels under `root` read out, as shown.
    static QStringList labels(QWidget* root) { return test::shownAccessibleNames<QLabel>(root); }
    // Everything the page reads out as shown: labels, titles that elide, controls.
    QStringList screen() const { return test::shownAccessibleNames(page.get()); }
    // A label under `root` reads `text` on screen.
    static void expectShows(QWidget* root, const QString& text) {
        const QStringList shown = labels(root);
        EXPECT_TRUE(shown.contains(text))
            << text.toStdString() << " not in " << shown.join(u'|').toStdString();
    }
    FindingsListView* findingsList() const {
        return test::findByAccessibleName<FindingsListView>(view(), QStringLiteral("Findings"));
    }
    FindingsModel* model() const { return qobject_cast<FindingsModel*>(findingsList()->model()); }
    detail::ActionBar* actionBar() const { return view()->findChild<detail::ActionBar*>(); }
    // The findings view's one button named `name`.
    QPushButton* inView(const QString& name) const {
        return test::findByAccessibleName<QPushButton>(view(), name);
    }

    // A plan made of these findings, judged against the home folder.
    void useFindings(std::vector<Finding> findings) {
        state->board().apply(std::move(findings), home.path());
        state->setNav(state->navIndex());  // notifies
        QCoreApplication::processEvents();
    }
    Finding made(const std::string& rel, ClutterCategory category, std::int64_t size, RiskTier tier,
                 std::optional<std::int64_t> ageDays = 400) const {
        Finding f;
        f.id = "f-" + rel;
        f.category = category;
        f.path = rel.front() == '/' ? rel : home.path() + "/" + rel;
        f.name = rel.substr(rel.rfind('/') + 1);
        f.sizeBytes = size;
        f.fileCount = 3;
        f.tier = tier;
        f.description = "d";
        if (ageDays) f.lastModified = QDateTime::currentDateTime().addSecs(-*ageDays * kDay - 60);
        return f;
    }
    std::set<std::string> tickedPaths() const {
        std::set<std::string> out;
        for (const auto& item : state->board().plan()->items())
            if (item->selected) out.insert(item->finding.path);
        return out;
    }
    // Every row's tick as the view shows it agrees with its own item, by path.
    void expectRowsMatchItems() const {
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row);
            const auto item = model()->itemAt(index);
            if (!item) continue;
            EXPECT_EQ(index.data(FindingsModel::PathRole).toByteArray().toStdString(),
                      item->finding.path);
            EXPECT_EQ(index.data(Qt::CheckStateRole).toInt() == Qt::Checked, item->selected)
                << item->finding.path;
        }
    }
    void shots(const QString& name) {
        test::saveShot(page.get(), name + QStringLiteral("-light"));
        AppTheme::apply(AppTheme::dark());
        test::saveShot(page.get(), name + QStringLiteral("-dark"));
        AppTheme::apply(AppTheme::light());
        QCoreApplication::processEvents();  // the restyling it posted
    }

    UiHome home;
    test::TempTree tmp;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CleanupPage> page;

private:
    test::ScopedEnv _env;
};

}  // namespace

TEST_F(CleanupPageTest, StatesFollowTheApplicationStateInOrder) {
    open(home.path());
    // No finished scan: only the scan state view with the page's own texts.
    EXPECT_EQ(shownView(), View::scanState);
    const QString idleTitle = QStringLiteral("Find clutter to clean");
    const QString title = QStringLiteral("Cleanup Copilot");
    const QString subtitle =
        QStringLiteral("Safety-gated, recoverable — nothing is removed without you.");
    EXPECT_TRUE(screen().contains(idleTitle)) << screen().join(u'|').toStdString();
    EXPECT_FALSE(screen().contains(title));
    EXPECT_FALSE(screen().contains(subtitle));

    scan();
    EXPECT_EQ(shownView(), View::prompt);
    EXPECT_FALSE(screen().contains(idleTitle));
    EXPECT_TRUE(screen().contains(title)) << screen().join(u'|').toStdString();
    EXPECT_TRUE(screen().contains(subtitle));
    QPushButton* redetect = named(QStringLiteral("Re-detect"));
    ASSERT_NE(redetect, nullptr);
    EXPECT_FALSE(redetect->isVisible());
    EXPECT_TRUE(labels(page.get()).contains(QStringLiteral("Find reclaimable clutter")));
    // The switches are bound to the detection options.
    auto* duplicates =
        named<ToggleSwitch>(QStringLiteral("Detect duplicate files (content-hashed)"));
    auto* venv =
        named<ToggleSwitch>(QStringLiteral("Include Python virtualenvs (.venv) as artifacts"));
    ASSERT_NE(duplicates, nullptr);
    ASSERT_NE(venv, nullptr);
    EXPECT_TRUE(duplicates->isChecked());
    EXPECT_FALSE(venv->isChecked());
    ASSERT_TRUE(test::doAccessibleAction(venv, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(state->detection().includeVenv());
    ASSERT_TRUE(test::doAccessibleAction(duplicates, QAccessibleActionInterface::toggleAction()));
    EXPECT_FALSE(state->detection().detectDuplicates());
    duplicates->click();
    venv->click();
    EXPECT_TRUE(state->detection().detectDuplicates());
    EXPECT_FALSE(state->detection().includeVenv());
    shots(QStringLiteral("cleanup-detect-prompt"));

    // Detecting: the title before any progress, then the findings.
    named(QStringLiteral("Detect clutter"))->click();
    ASSERT_TRUE(state->detection().detecting());
    EXPECT_EQ(shownView(), View::detecting);
    EXPECT_TRUE(
        labels(page.get()).contains(QStringLiteral("Detecting caches, artifacts and duplicates…")));
    // No progress yet: no bar and no counts on screen.
    for (auto* bar : page->findChildren<QProgressBar*>()) EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(labels(page.get()).filter(QStringLiteral(" size groups")).isEmpty());
    EXPECT_TRUE(redetect->isHidden() || !redetect->isEnabled());
    // Detection ends as soon as events run again: picture it as it is now.
    saveShotNow(page.get(), QStringLiteral("cleanup-detecting-light"));
    AppTheme::apply(AppTheme::dark());
    saveShotNow(page.get(), QStringLiteral("cleanup-detecting-dark"));
    AppTheme::apply(AppTheme::light());
    ASSERT_TRUE(waitUntil([&] { return !state->detection().detecting(); }));
    EXPECT_TRUE(waitUntil([&] { return shownView() != View::detecting; }));
    EXPECT_EQ(shownView(), View::findings);
    EXPECT_TRUE(redetect->isVisible());
    EXPECT_TRUE(redetect->isEnabled());

    // Another folder chosen: the notice until a rescan.
    const std::string other = tmp.dir("elsewhere");
    state->setScanRoot(other);
    EXPECT_EQ(shownView(), View::folderChanged);
    EXPECT_TRUE(screen().contains(QStringLiteral("Folder changed")))
        << screen().join(u'|').toStdString();
    EXPECT_TRUE(screen().contains(
        QStringLiteral("These results are for \"%1\". Rescan to look inside \"%2\".")
            .arg(QString::fromStdString(home.path()), QString::fromStdString(other))));
    QPushButton* rescan = named(QStringLiteral("Rescan this folder"));
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->text(), QStringLiteral("Rescan this folder"));

    // An empty folder: nothing to reclaim, and "Detect again" runs detection again.
    ASSERT_TRUE(test::doAccessibleAction(rescan));
    ASSERT_TRUE(waitUntil([&] { return state->scan().phase() == ScanPhase::done; }));
    ASSERT_TRUE(waitUntil([&] { return shownView() == View::prompt; }));
    detect();
    EXPECT_EQ(shownView(), View::nothingFound);
    EXPECT_TRUE(screen().contains(QStringLiteral("Nothing clearly reclaimable")))
        << screen().join(u'|').toStdString();
    EXPECT_TRUE(screen().contains(
        QStringLiteral("Your scanned folder is already tidy — no caches, build artifacts or "
                       "duplicates that are "
                       "safe to remove.")));
    EXPECT_FALSE(redetect->isVisible());
    named(QStringLiteral("Detect again"))->click();
    EXPECT_TRUE(state->detection().detecting());
    ASSERT_TRUE(waitUntil([&] { return !state->detection().detecting(); }));
}

TEST_F(CleanupPageTest, SummarySaysWhatTheFindingsTakeOnDisk) {
    // A sparse cache file: 2 GiB apparent, no blocks at all.
    const std::string img = home.tree().file(".cache/vm/disk.img");
    ASSERT_EQ(::truncate(img.c_str(), off_t{2} << 30), 0);
    setAge(img, 400);
    home.tree().file("big.bin", std::string(1000000, 'z'));
    openDetected();
    auto* card = page->findChild<detail::SummaryCard*>();
    ASSERT_NE(card, nullptr);
    // What the card reads out: the headline (a label that elides, named by its full text) and
    // the on-disk line under it.
    const auto shown = [&](const QString& prefix) {
        return test::nameStartingWith(test::shownAccessibleNames(card), prefix);
    };
    EXPECT_FALSE(shown(QStringLiteral("Up to 2.1 GB")).isEmpty())
        << test::shownAccessibleNames(card).join(u'|').toStdString();
    // Worked out off the interface thread: the line comes a moment later.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("≈ ")).isEmpty(); }));
    // What the findings hold besides the image: the other caches' blocks, well under 1 MB.
    EXPECT_TRUE(shown(QStringLiteral("≈ ")).endsWith(QStringLiteral(" KB on disk")))
        << shown(QStringLiteral("≈ ")).toStdString();

    // A plain file takes about its size: no second figure.
    useFindings({made("big.bin", ClutterCategory::oldLargeFile, 1000000, RiskTier::review)});
    EXPECT_FALSE(shown(QStringLiteral("Up to 1.0 MB")).isEmpty())
        << test::shownAccessibleNames(card).join(u'|').toStdString();
    QTest::qWait(200);  // the worker's answer, had there been one to show
    EXPECT_TRUE(shown(QStringLiteral("≈ ")).isEmpty());
}

// Group headers and the action bar add up what each finding frees on disk, which detection
// works out once: a sparse image's 2 GB is not promised as room on the disk.
TEST_F(CleanupPageTest, GroupHeadersAndActionBarSayWhatTheDiskGetsBack) {
    const std::string img = home.tree().file(".cache/vm/disk.img");
    ASSERT_EQ(::truncate(img.c_str(), off_t{2} << 30), 0);
    setAge(img, 400);
    openDetected();
    // Every finding of a scan that kept allocated sizes carries its own figure.
    for (const auto& item : state->board().plan()->items())
        EXPECT_TRUE(item->finding.diskBytes.has_value()) << item->finding.path;

    auto sparse =
        made(".cache/vm", ClutterCategory::appCache, std::int64_t{2} << 30, RiskTier::low);
    sparse.diskBytes = 8192;
    auto plain = made("big.bin", ClutterCategory::oldLargeFile, 1000000, RiskTier::low);
    plain.diskBytes = 1003520;  // within 10 %: no second figure
    useFindings({sparse, plain});
    ASSERT_EQ(shownView(), View::findings);
    const int caches = model()->headerRow(ClutterCategory::appCache);
    const int large = model()->headerRow(ClutterCategory::oldLargeFile);
    ASSERT_GE(caches, 0);
    ASSERT_GE(large, 0);
    EXPECT_TRUE(model()
                    ->index(caches)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral(" · ≈ 8 KB on disk")))
        << model()->index(caches).data(Qt::AccessibleTextRole).toString().toStdString();
    EXPECT_EQ(model()->index(caches).data(FindingsModel::DiskNoteRole).toString(),
              QStringLiteral("≈ 8 KB on disk"));
    EXPECT_EQ(model()->index(large).data(FindingsModel::DiskNoteRole).toString(), QString());

    inView(QStringLiteral("Clear"))->click();
    view()->selectGroup(ClutterCategory::oldLargeFile);
    expectShows(actionBar(), QStringLiteral("3 files"));
    view()->selectGroup(ClutterCategory::appCache);
    expectShows(actionBar(), QStringLiteral("6 files · ≈ 1.0 MB on disk"));
    // Without a figure for one of them (an AI suggestion has none), only apparent sizes.
    plain.diskBytes.reset();
    useFindings({sparse, plain});
    view()->selectGroup(ClutterCategory::appCache);
    view()->selectGroup(ClutterCategory::oldLargeFile);
    expectShows(actionBar(), QStringLiteral("6 files"));
}

TEST_F(CleanupPageTest, DuplicateHashingShowsItsProgress) {
    home.tree().file("media/a.bin", std::string(std::size_t{2} * 1048576, 'z'));
    home.tree().file("media/b.bin", std::string(std::size_t{2} * 1048576, 'z'));
    open(home.path());
    scan();
    QStringList titles, counts;
    // What the detecting screen reads out at each step.
    QObject::connect(state.get(), &AppState::changed, page.get(), [&] {
        if (shownView() != View::detecting) return;
        const QStringList shown = labels(page.get());
        titles << shown.filter(QStringLiteral("…"));
        counts << shown.filter(QStringLiteral(" size groups"));
    });
    named(QStringLiteral("Detect clutter"))->click();
    ASSERT_TRUE(waitUntil([&] { return !state->detection().detecting(); }));
    EXPECT_TRUE(titles.contains(QStringLiteral("Checking for duplicate files…")));
    EXPECT_TRUE(counts.contains(QStringLiteral("1 / 1 size groups")));
}

namespace {

// A removal step that waits on its worker until released: the screen can be looked at while
// the removal runs.
std::atomic<bool> g_holdRemoval{false};
std::optional<std::string> heldRemoval(const std::string&) {
    while (g_holdRemoval.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::nullopt;
}

}  // namespace

// "Rescan this folder" and "Detect again" would be turned away while a removal runs: they wait.
TEST_F(CleanupPageTest, NoticeButtonsWaitForARunningRemoval) {
    struct Case {
        const char* name;
        View view;
        const char* button;
    } cases[] = {
        {"nothing found", View::nothingFound, "Detect again"},
        {"folder changed", View::folderChanged, "Rescan this folder"},
    };
    open(home.path());
    scan();
    useFindings({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.view == View::folderChanged) state->setScanRoot(tmp.dir("elsewhere"));
        ASSERT_EQ(shownView(), c.view);
        QPushButton* action = named(QString::fromLatin1(c.button));
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->text(), QString::fromLatin1(c.button));
        EXPECT_TRUE(action->isEnabled());
        g_holdRemoval = true;
        state->removal().replaceStep(&heldRemoval);
        auto removal = state->remove(RemovalKind::erase,
                                     {RemovalTarget{home.path() + "/notes.tmp", 0, std::nullopt}});
        ASSERT_TRUE(state->removal().removing());
        EXPECT_FALSE(action->isEnabled());
        action->click();
        EXPECT_FALSE(state->detection().detecting());
        EXPECT_EQ(state->scan().phase(), ScanPhase::done);
        g_holdRemoval = false;
        waitForTask(std::move(removal));
        EXPECT_FALSE(state->removal().removing());
        EXPECT_TRUE(action->isEnabled());
    }
}

// On a short window the summary, filters and bulk buttons scroll away with the entries: the
// list keeps the whole height above the action bar.
TEST_F(CleanupPageTest, SummaryFiltersAndSelectionScrollWithTheEntries) {
    open(home.path());
    scan();
    std::vector<Finding> many;
    many.reserve(40);
    for (int i = 0; i < 40; ++i)
        many.push_back(made("caches/c" + std::to_string(i), ClutterCategory::appCache, 1000 + i,
                            RiskTier::low));
    useFindings(many);
    model()->setExpanded(ClutterCategory::appCache, true);
    page->resize(1000, 560);
    page->activateWindow();
    auto* list = findingsList();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    QWidget* summary = view()->findChild<detail::SummaryCard*>();
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isVisible());
    auto inList = [&](QWidget* w) { return w->mapTo(view(), QPoint(0, 0)).y() - list->y(); };

    // The list reaches from the top of the findings view to the action bar, the head at its top.
    EXPECT_EQ(list->y(), 0);
    EXPECT_GE(list->height(), view()->height() - actionBar()->height() - 12);
    EXPECT_EQ(inList(summary), 0);
    const int firstRow = list->visualRect(model()->index(0)).top();
    EXPECT_GT(firstRow, inList(inView(QStringLiteral("Clear"))));

    // Scrolling moves head and rows together.
    bar->setValue(100);
    EXPECT_EQ(inList(summary), -100);
    EXPECT_EQ(list->visualRect(model()->index(0)).top(), firstRow - 100);
    EXPECT_FALSE(inView(QStringLiteral("Clear"))->visibleRegion().isEmpty());
    shots(QStringLiteral("cleanup-findings-scrolled"));

    // At the end the last entry is in view and the head is out of it.
    bar->setValue(bar->maximum());
    const QRect last = list->visualRect(model()->index(model()->rowCount() - 1));
    EXPECT_LT(last.bottom(), list->viewport()->height());
    EXPECT_GT(last.bottom(), list->viewport()->height() - 20);
    EXPECT_TRUE(summary->visibleRegion().isEmpty());
    EXPECT_TRUE(inView(QStringLiteral("Clear"))->visibleRegion().isEmpty());

    // Tab into the head brings the control into view.
    inView(QStringLiteral("Clear"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return inView(QStringLiteral("Clear"))->hasFocus(); }));
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(inView(QStringLiteral("Clear"))->visibleRegion().isEmpty());

    // Home in the list goes back to the first entry with the head above it.
    list->setFocus();
    list->setCurrentIndex(model()->index(model()->rowCount() - 1));
    ASSERT_EQ(bar->value(), bar->maximum());
    keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(bar->value(), 0);

    // The wheel over the head (where its parts pass it on to) scrolls the list.
    bar->setValue(0);
    QWidget* strip = view()->findChild<QWidget*>(QStringLiteral("findingsHead"))->parentWidget();
    QWheelEvent wheel(QPointF(20, 20), strip->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    EXPECT_GT(bar->value(), 0);
}

TEST(CleanupFilters, PassesAtTheEdges) {
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        std::int64_t size;
        std::optional<std::int64_t> ageSeconds;
        int ageFilter;
        std::int64_t sizeFilter;
        bool passes;
    };
    const std::int64_t day = 86400;
    const Case cases[] = {
        {100000000, 0, 0, 100000000, true},  // "> 100 MB" admits exactly 100 MB
        {99999999, 0, 0, 100000000, false},
        {5, 30 * day, 30, 0, true},  // "> 30 days" admits 30 whole days
        {5, 30 * day - 60, 30, 0, false},
        {5, std::nullopt, 30, 0, false},  // no time: out under any age filter
        {5, std::nullopt, 0, 0, true},    // but in under "Any age"
        {5, 400 * day, 365, 1000000000, false},
    };
    for (const auto& c : cases) {
        Finding f;
        f.sizeBytes = c.size;
        if (c.ageSeconds) f.lastModified = now.addSecs(-*c.ageSeconds);
        EXPECT_EQ(passesFilters(f, c.ageFilter, c.sizeFilter, now), c.passes)
            << c.size << " " << c.ageFilter;
    }
}

TEST_F(CleanupPageTest, GroupsFiltersAndBulkTicking) {
    open(home.path());
    scan();
    useFindings({
        made("c/one", ClutterCategory::appCache, 300000000, RiskTier::low),
        made("b/big", ClutterCategory::devArtifact, 2000000000, RiskTier::review, 40),
        made("c/two", ClutterCategory::appCache, 100000000, RiskTier::low, std::nullopt),
        made("/usr/share/blocked", ClutterCategory::devArtifact, 5, RiskTier::review),
        made("l/x.log", ClutterCategory::logs, 1000, RiskTier::low, 2),
    });
    ASSERT_EQ(shownView(), View::findings);
    // Largest group first; every group starts collapsed, with counts and sizes of its items.
    ASSERT_EQ(model()->rowCount(), 3);
    EXPECT_EQ(model()->index(0).data(Qt::DisplayRole).toString(),
              QString::fromStdString(clutterCategoryLabel(ClutterCategory::devArtifact)));
    EXPECT_EQ(model()->index(1).data(Qt::DisplayRole).toString(),
              QString::fromStdString(clutterCategoryLabel(ClutterCategory::appCache)));
    EXPECT_EQ(model()->index(0).data(FindingsModel::CountRole).toInt(), 2);
    EXPECT_EQ(model()->index(1).data(FindingsModel::BytesRole).toLongLong(), 400000000);
    expectShows(view(), QStringLiteral("5 findings"));

    // Pre-selected: safe, not recent, allowed; "Clear" unticks all.
    EXPECT_EQ(tickedPaths().size(), 3u);
    inView(QStringLiteral("Clear"))->click();
    EXPECT_TRUE(tickedPaths().empty());
    expectShows(actionBar(), QStringLiteral("0 selected · 0 B"));
    expectShows(actionBar(), QStringLiteral("Tick items to build a plan"));
    QPushButton* preview = named(QStringLiteral("Preview → Quarantine"));
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(test::findByAccessibleName<QPushButton>(actionBar(), QStringLiteral("Move to Bin"))
                     ->isEnabled());
    EXPECT_FALSE(test::findByAccessibleName<QPushButton>(actionBar(), QStringLiteral("Delete"))
                     ->isEnabled());
    EXPECT_FALSE(preview->isEnabled());

    // A header's "Select all" ticks its allowed items only, in its own group only.
    view()->selectGroup(ClutterCategory::devArtifact);
    EXPECT_EQ(tickedPaths(), (std::set<std::string>{home.path() + "/b/big"}));
    EXPECT_EQ(model()->index(0).data(FindingsModel::SelectedInGroupRole).toInt(), 1);
    expectShows(actionBar(), QStringLiteral("Includes items to review"));
    EXPECT_TRUE(preview->isEnabled());

    // "Safe only" adds the safe ones and leaves the review item ticked.
    QPushButton* safeOnly = named(QStringLiteral("Safe only"));
    ASSERT_NE(safeOnly, nullptr);
    ASSERT_TRUE(safeOnly->isVisible());
    ASSERT_TRUE(test::doAccessibleAction(safeOnly));
    EXPECT_EQ(tickedPaths().size(), 4u);  // big, plus the three safe ones
    EXPECT_TRUE(tickedPaths().count(home.path() + "/b/big"));

    // Filters: "> 1 GB" keeps one; "> 30 days" drops the item without a time.
    view()->setSizeFilter(1000000000);
    expectShows(view(), QStringLiteral("1 of 5 findings"));
    QPushButton* reset = named(QStringLiteral("Reset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isVisible());
    ASSERT_NE(named(QStringLiteral("> 1 GB")), nullptr);
    EXPECT_EQ(named(QStringLiteral("> 1 GB"))->text(), QStringLiteral("> 1 GB"));
    // "Clear" also unticks what the filters hide.
    inView(QStringLiteral("Clear"))->click();
    EXPECT_TRUE(tickedPaths().empty());
    view()->setSizeFilter(5000000000);
    expectShows(view(), QStringLiteral("0 of 5 findings"));
    EXPECT_FALSE(inView(QStringLiteral("Select all"))->isEnabled());
    EXPECT_FALSE(safeOnly->isVisible());
    // The text stands where the entries would.
    expectShows(view(), QStringLiteral("No findings match the filter."));
    EXPECT_EQ(model()->rowCount(), 0);
    ASSERT_TRUE(test::doAccessibleAction(reset));
    expectShows(view(), QStringLiteral("5 findings"));
    EXPECT_FALSE(labels(view()).contains(QStringLiteral("No findings match the filter.")));
    EXPECT_FALSE(reset->isVisible());
    view()->setAgeFilter(30);
    expectShows(view(), QStringLiteral("3 of 5 findings"));
    QPushButton* age = named(QStringLiteral("> 30 days"));
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->text(), QStringLiteral("> 30 days"));
    // The buttons' menus offer the choices in order.
    QPushButton* size = named(QStringLiteral("Any size"));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(age->menu(), nullptr);
    ASSERT_NE(size->menu(), nullptr);
    QStringList ages;
    for (QAction* a : age->menu()->actions()) ages << a->text();
    EXPECT_EQ(ages, (QStringList{"Any age", "> 30 days", "> 6 months", "> 1 year", "> 2 years",
                                 "> 5 years"}));
    QStringList sizes;
    for (QAction* a : size->menu()->actions()) sizes << a->text();
    EXPECT_EQ(sizes, (QStringList{"Any size", "> 100 MB", "> 500 MB", "> 1 GB", "> 5 GB"}));
    age->menu()->actions().at(0)->trigger();
    expectShows(view(), QStringLiteral("5 findings"));

    // "Select all" never ticks the blocked item.
    inView(QStringLiteral("Select all"))->click();
    EXPECT_EQ(tickedPaths().size(), 4u);
    EXPECT_FALSE(tickedPaths().count("/usr/share/blocked"));
}

TEST_F(CleanupPageTest, TicksStayWithTheirPaths) {
    openDetected();
    inView(QStringLiteral("Clear"))->click();
    auto* list = findingsList();
    // Open the artifacts group and tick its second row with the keyboard.
    const int header = model()->headerRow(ClutterCategory::devArtifact);
    ASSERT_GE(header, 0);
    list->setFocus();
    list->setCurrentIndex(model()->index(header));
    keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(model()->isExpanded(ClutterCategory::devArtifact));
    list->setCurrentIndex(model()->index(header + 2));
    const auto chosen = model()->itemAt(model()->index(header + 2));
    ASSERT_TRUE(chosen);
    keyClick(list, Qt::Key_Space);
    EXPECT_EQ(tickedPaths(), (std::set<std::string>{chosen->finding.path}));
    expectRowsMatchItems();

    // Folding, filtering and re-sorting change rows, never which path is ticked.
    model()->toggleExpanded(ClutterCategory::devArtifact);
    view()->setSizeFilter(100000000);
    view()->resetFilters();
    model()->setExpanded(ClutterCategory::appCache, true);
    model()->setExpanded(ClutterCategory::devArtifact, true);
    EXPECT_EQ(tickedPaths(), (std::set<std::string>{chosen->finding.path}));
    expectRowsMatchItems();
    EXPECT_EQ(model()->rowOfPath(chosen->finding.path) >= 0, true);

    // A new detection: the view shows exactly the new plan's ticks, row for row.
    test::pressByAccessibleName<QPushButton>(page.get(), QStringLiteral("Re-detect"));
    ASSERT_TRUE(waitUntil([&] { return !state->detection().detecting(); }));
    ASSERT_TRUE(waitUntil([&] { return shownView() != View::detecting; }));
    ASSERT_EQ(shownView(), View::findings);
    for (auto c : allClutterCategories()) model()->setExpanded(c, true);
    expectRowsMatchItems();

    // Space on a header ticks that group's allowed items.
    const int again = model()->headerRow(ClutterCategory::devArtifact);
    auto* fresh = findingsList();  // the findings view was built anew for the new results
    fresh->setCurrentIndex(model()->index(again));
    keyClick(fresh, Qt::Key_Space);
    for (const auto& item : model()->groupItems(ClutterCategory::devArtifact))
        EXPECT_TRUE(item->selected);
}

// Assistive tools tick findings and open groups through the rows' own actions.
TEST_F(CleanupPageTest, FindingRowsAndGroupHeadersActOnTheirAccessibleActions) {
    openDetected();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    auto* list = findingsList();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    const ClutterCategory category = model()->groups().front().category;
    model()->setExpanded(category, false);
    auto childAt = [&](int row) { return rows->child(row); };
    const int header = model()->headerRow(category);
    QAccessibleInterface* head = childAt(header);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->actionInterface(), nullptr);
    EXPECT_EQ(head->actionInterface()->actionNames(), QStringList{expandAction()});
    EXPECT_TRUE(head->state().expandable);
    EXPECT_FALSE(head->state().expanded);
    head->actionInterface()->doAction(expandAction());
    EXPECT_TRUE(model()->isExpanded(category));
    EXPECT_TRUE(childAt(header)->state().expanded);
    ASSERT_EQ(rows->childCount(), model()->rowCount());

    // The first allowed finding of the group: "Toggle" ticks and unticks it.
    int row = -1;
    for (int r = header + 1; r < model()->rowCount() && row < 0; ++r)
        if (model()->itemAt(model()->index(r)) &&
            model()->itemAt(model()->index(r))->verdict.allowed)
            row = r;
    ASSERT_GE(row, 0);
    const auto item = model()->itemAt(model()->index(row));
    QAccessibleInterface* cell = childAt(row);
    EXPECT_EQ(cell->text(QAccessible::Name), QString::fromStdString(item->finding.name));
    EXPECT_EQ(cell->actionInterface()->actionNames(), QStringList{toggle});
    EXPECT_TRUE(cell->state().checkable);
    for (int i = 0; i < 2; ++i) {
        const bool before = item->selected;
        cell->actionInterface()->doAction(toggle);
        EXPECT_NE(item->selected, before);
        EXPECT_EQ(bool(childAt(row)->state().checked), item->selected);
    }

    childAt(header)->actionInterface()->doAction(expandAction());
    EXPECT_FALSE(model()->isExpanded(category));
    EXPECT_FALSE(childAt(header)->state().expanded);
    EXPECT_EQ(rows->childCount(), model()->rowCount());
}

TEST_F(CleanupPageTest, LongExplanationsWrapToThreeLinesAndTheirRowsGrow) {
    openDetected();
    // Three texts: one line, about two lines, and far more than three.
    const std::string word = "explanation ";
    std::string two;
    std::string many;
    for (int i = 0; i < 8; ++i) two += word;
    for (int i = 0; i < 80; ++i) many += word;
    std::vector<Finding> findings;
    for (const auto& [rel, text] : std::vector<std::pair<std::string, std::string>>{
             {"c/short", "Short."}, {"c/two", two}, {"c/many", many}}) {
        Finding f = made(rel, ClutterCategory::appCache, 1000, RiskTier::low, std::nullopt);
        f.description = text;
        findings.push_back(f);
    }
    useFindings(findings);
    model()->setExpanded(ClutterCategory::appCache, true);
    page->resize(700, 1200);
    page->show();
    auto* list = findingsList();
    const int header = model()->headerRow(ClutterCategory::appCache);
    const auto rowHeightOf = [&](const std::string& name) {
        for (int row = header + 1; row < model()->rowCount(); ++row)
            if (model()->itemAt(model()->index(row))->finding.name == name)
                return list->visualRect(model()->index(row)).height();
        return -1;
    };
    const int cardWidth = list->viewport()->width();
    const int textWidth = FindingCard::textWidth(cardWidth);
    ASSERT_GT(textWidth, 100);
    const QFontMetrics fm(AppTheme::current().font(TextStyle::bodySmall));
    ASSERT_GT(fm.horizontalAdvance(QString::fromStdString(two)), textWidth);  // truly two lines
    ASSERT_LT(fm.horizontalAdvance(QString::fromStdString(two)), textWidth * 2 - 100);
    EXPECT_EQ(FindingCard::explanationLines(QStringLiteral("Short."), cardWidth), 1);
    EXPECT_EQ(FindingCard::explanationLines(QString::fromStdString(two), cardWidth), 2);
    EXPECT_EQ(FindingCard::explanationLines(QString::fromStdString(many), cardWidth), 3);

    // Each row is as tall as its card needs: one more line of text each, never more than three.
    EXPECT_TRUE(waitUntil([&] { return rowHeightOf("two") > rowHeightOf("short"); }));
    const int step = rowHeightOf("two") - rowHeightOf("short");
    EXPECT_GT(step, 10);
    EXPECT_EQ(rowHeightOf("many") - rowHeightOf("two"), step);
    // The briefing above has settled into its lines too before the picture is taken.
    EXPECT_TRUE(waitUntil([&] {
        for (auto* l : page->findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("I pre-selected")))
                return l->height() >= l->sizeHint().height() &&
                       l->parentWidget()->height() >= l->parentWidget()->sizeHint().height();
        return false;
    }));
    shots(QStringLiteral("cleanup-wrapped-explanations"));

    // A wider window gives the same text fewer lines and lays the rows out again.
    page->resize(1600, 1200);
    EXPECT_TRUE(waitUntil([&] { return rowHeightOf("two") == rowHeightOf("short"); }));
    EXPECT_EQ(rowHeightOf("many") - rowHeightOf("two"), 2 * step);
}

TEST_F(CleanupPageTest, FindingsScreenshotsAndAccessibleNames) {
    openDetected();
    // Add an AI suggestion and a blocked item to what detection found.
    auto findings = *state->board().findings();
    Finding ai = made("suggested/old-cache", ClutterCategory::appCache, 9000, RiskTier::review, 1);
    ai.id = "ai-0";
    ai.extra["source"] = "ai";
    ai.containsRecentFiles = true;
    findings.push_back(ai);
    findings.push_back(
        made("/usr/lib/blocked-cache", ClutterCategory::appCache, 4000, RiskTier::low));
    useFindings(findings);
    model()->setExpanded(ClutterCategory::appCache, true);
    page->resize(1100, 1500);

    const int header = model()->headerRow(ClutterCategory::appCache);
    auto* list = findingsList();
    list->setFocus();
    list->setCurrentIndex(model()->index(header + 1));
    const auto current = model()->itemAt(model()->index(header + 1));
    ASSERT_TRUE(current);
    const QString name = QString::fromStdString(current->finding.name);
    // The card is placed over the current row once the list has laid its rows out.
    EXPECT_TRUE(waitUntil([&] {
        for (auto* c : list->findChildren<FindingCard*>())
            if (c->isVisible() && accessibleName(c) == name) return true;
        return false;
    }));

    // The card over the current row is a real widget: its name, and "Select {name}".
    auto* card = test::findByAccessibleName<FindingCard>(list, name);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    auto* tick =
        test::findByAccessibleName<QAbstractButton>(card, QStringLiteral("Select %1").arg(name));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->isChecked(), current->selected);
    const bool before = current->selected;
    tick->click();
    EXPECT_NE(current->selected, before);
    ASSERT_TRUE(test::doAccessibleAction(tick, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(current->selected, before);
    EXPECT_EQ(tick->isChecked(), before);

    // Painted rows carry their text for screen readers too.
    EXPECT_EQ(model()->index(header + 1).data(Qt::AccessibleTextRole).toString(), name);
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listIface, nullptr);
    bool cellFound = false;
    for (int i = 0; i < listIface->childCount(); ++i) {
        QAccessibleInterface* cell = listIface->child(i);
        if (!cell || cell->text(QAccessible::Name) != name) continue;
        cellFound = true;
        EXPECT_TRUE(cell->state().checkable);
        EXPECT_EQ(bool(cell->state().checked), current->selected);
    }
    EXPECT_TRUE(cellFound);

    // Cards show their badges: a blocked one, and the AI suggestion.
    for (const auto& item : model()->groupItems(ClutterCategory::appCache)) {
        const QStringList badges = FindingCard::badgeLabels(*item);
        EXPECT_TRUE(badges.at(0).endsWith(QStringLiteral(" files")));
        EXPECT_TRUE(badges.at(1).startsWith(QStringLiteral("Last used ")));
        if (item->finding.path == "/usr/lib/blocked-cache") {
            EXPECT_FALSE(item->selected);
            EXPECT_TRUE(badges.last().startsWith(QStringLiteral("Blocked: ")));
            EXPECT_EQ(
                badges.last(),
                QStringLiteral("Blocked: %1").arg(QString::fromStdString(item->verdict.reason())));
        }
        if (item->finding.isAiSuggestion()) {
            EXPECT_TRUE(badges.contains(QStringLiteral("Suggested by AI · review")) &&
                        badges.contains(QStringLiteral("Recent files inside")));
        }
    }

    // Every control's accessible name is its text.
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->isVisible() && !b->text().isEmpty()) {
            EXPECT_EQ(accessibleName(b), b->text());
        }
    // Icon-led controls are named by their text too.
    for (const char* text : {"Re-detect", "Preview → Quarantine", "Any age"})
        EXPECT_NE(named(QString::fromUtf8(text)), nullptr) << text;
    shots(QStringLiteral("cleanup-findings"));
}

TEST_F(CleanupPageTest, PreviewAsksForTheWordOnlyAboveTheCeiling) {
    open(home.path());
    scan();
    struct Case {
        std::int64_t bytes, files;
        bool needsWord;
    };
    const Case cases[] = {
        {21474836480, 50000, false}, {21474836481, 50000, true}, {21474836480, 50001, true}};
    for (const auto& c : cases) {
        Finding f = made("huge/thing", ClutterCategory::oldLargeFile, c.bytes, RiskTier::low);
        f.fileCount = c.files;
        useFindings({f});
        detail::PreviewDialog dialog(*state, page.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(confirmIn(&dialog)->isVisible(), c.needsWord) << c.bytes << " " << c.files;
        EXPECT_EQ(approveIn(&dialog)->isEnabled(), !c.needsWord);
        EXPECT_EQ(chipsIn(&dialog).contains(QStringLiteral(
                      "Large plan (> 20 GB or > 50k files) — typed confirmation required")),
                  c.needsWord);
        if (!c.needsWord) continue;
        EXPECT_TRUE(waitUntil([&] { return confirmIn(&dialog)->hasFocus(); }));
        const std::pair<QString, bool> words[] = {{QStringLiteral("reclaim"), false},
                                                  {QStringLiteral("RECLAIMED"), false},
                                                  {QStringLiteral(" RECLAIM "), true},
                                                  {QStringLiteral("RECLAIM"), true}};
        for (const auto& [word, ok] : words) {
            confirmIn(&dialog)->setText(word);
            EXPECT_EQ(approveIn(&dialog)->isEnabled(), ok) << word.toStdString();
        }
        // Enter does nothing while "Approve" is disabled.
        confirmIn(&dialog)->setText(QStringLiteral("reclaim"));
        keyClick(confirmIn(&dialog), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(state->removal().batches().empty());
    }
}

TEST_F(CleanupPageTest, PreviewTextsAndScreenshots) {
    open(home.path());
    scan();
    Finding safe = made("a/cache", ClutterCategory::appCache, 12000000, RiskTier::low);
    Finding review =
        made("b/node_modules", ClutterCategory::devArtifact, 340000000, RiskTier::review);
    review.containsRecentFiles = true;
    useFindings({safe, review});
    // Only safe items: only the green chip.
    detail::PreviewDialog plain(*state, page.get());
    EXPECT_EQ(chipsIn(&plain),
              QStringList{QStringLiteral(
                  "Items move to quarantine and can be restored until you empty it")});
    expectShows(&plain, QStringLiteral("1 items · 12.0 MB · 3 files"));
    EXPECT_EQ(listedIn(&plain), QStringList{QString::fromStdString(safe.path)});
    auto* approve =
        test::findByAccessibleName<QPushButton>(&plain, QStringLiteral("Approve · 12.0 MB"));
    ASSERT_NE(approve, nullptr);
    EXPECT_EQ(approve->text(), QStringLiteral("Approve · 12.0 MB"));
    EXPECT_NE(cancelIn(&plain), nullptr);
    EXPECT_NE(closeIn(&plain), nullptr);

    state->board().toggleItem(state->board().plan()->items()[1], true);
    detail::PreviewDialog warned(*state, page.get());
    EXPECT_EQ(
        chipsIn(&warned),
        (QStringList{
            QStringLiteral("Contains 🟡 review-tier items you opted in"),
            QStringLiteral("Some items include files modified in the last 14 days"),
            QStringLiteral("Items move to quarantine and can be restored until you empty it")}));
    warned.resize(680, 560);
    warned.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&warned));
    test::saveShot(&warned, QStringLiteral("cleanup-preview-light"));
    AppTheme::apply(AppTheme::dark());
    detail::PreviewDialog warnedDark(*state, page.get());
    warnedDark.resize(680, 560);
    warnedDark.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&warnedDark));
    test::saveShot(&warnedDark, QStringLiteral("cleanup-preview-dark"));
    AppTheme::apply(AppTheme::light());

    Finding huge = made("c/huge", ClutterCategory::oldLargeFile, 30000000000, RiskTier::low);
    useFindings({safe, huge});
    for (bool dark : {false, true}) {
        AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
        detail::PreviewDialog big(*state, page.get());
        big.resize(680, 600);
        big.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&big));
        EXPECT_FALSE(approveIn(&big)->isEnabled());
        test::saveShot(&big, dark ? QStringLiteral("cleanup-preview-reclaim-empty-dark")
                                  : QStringLiteral("cleanup-preview-reclaim-empty-light"));
        confirmIn(&big)->setText(QStringLiteral("RECLAIM"));
        test::saveShot(&big, dark ? QStringLiteral("cleanup-preview-reclaim-dark")
                                  : QStringLiteral("cleanup-preview-reclaim-light"));
    }
    AppTheme::apply(AppTheme::light());
}

// Every way of closing the preview without approving leaves the files where they are.
TEST_F(CleanupPageTest, DismissedPreviewRemovesNothing) {
    openDetected();
    page->window()->resize(1000, 900);
    const std::string cache = home.path() + "/.cache/someapp";
    ASSERT_TRUE(tickedPaths().count(cache));
    const std::function<void(detail::PreviewDialog*)> ways[] = {
        [](detail::PreviewDialog* d) { cancelIn(d)->click(); },
        [](detail::PreviewDialog* d) { closeIn(d)->click(); },
        [](detail::PreviewDialog* d) { keyClick(d, Qt::Key_Escape); },
        [this](detail::PreviewDialog*) {
            // A press outside the dialog, on the page below.
            QWidget* below = actionBar();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                              below->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(below, &press);
        },
    };
    QPushButton* preview = named(QStringLiteral("Preview → Quarantine"));
    ASSERT_NE(preview, nullptr);
    for (const auto& way : ways) {
        preview->click();
        ASSERT_TRUE(waitUntil([] {
            return qobject_cast<detail::PreviewDialog*>(QApplication::activeModalWidget());
        }));
        auto* dialog = qobject_cast<detail::PreviewDialog*>(QApplication::activeModalWidget());
        // A second click while the preview is open starts nothing.
        EXPECT_FALSE(preview->isEnabled());
        way(dialog);
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        // The preview's flow has taken the answer and ended: the button is back.
        ASSERT_TRUE(waitUntil([&] { return preview->isEnabled(); }));
        EXPECT_TRUE(posix_fs::existsNoFollow(cache));
        EXPECT_TRUE(state->removal().batches().empty());
        EXPECT_EQ(state->navIndex(), 0);
    }
}

// Enter approves only on an enabled "Approve" or in the typed field once the word matches;
// reached by a real focus walk, no other control approves or deletes (Qt's default-button
// rules, no dialog-wide Enter handler).
TEST_F(CleanupPageTest, EnterAnywhereElseNeverApproves) {
    open(home.path());
    scan();
    const std::string cache = home.path() + "/.cache/someapp";
    useFindings({made(".cache/someapp", ClutterCategory::appCache, 30000, RiskTier::low)});
    auto focusOn = [](QWidget* dialog, QWidget* target) {
        // Tab through the dialog as a keyboard user would, until the target holds the focus.
        for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                            Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    {
        detail::PreviewDialog dialog(*state, page.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        for (QWidget* target :
             {static_cast<QWidget*>(closeIn(&dialog)), static_cast<QWidget*>(listIn(&dialog))}) {
            ASSERT_TRUE(focusOn(&dialog, target)) << accessibleName(target).toStdString();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QCoreApplication::processEvents();
            // Still open and not approving: "Cancel" can still be pressed.
            EXPECT_TRUE(dialog.isVisible()) << accessibleName(target).toStdString();
            EXPECT_TRUE(cancelIn(&dialog)->isEnabled()) << accessibleName(target).toStdString();
            EXPECT_TRUE(posix_fs::existsNoFollow(cache));
        }
        EXPECT_TRUE(state->removal().batches().empty());
    }
    {
        std::vector<RemovalTarget> targets{{cache, 30000, std::nullopt}};
        detail::DeletePermanentlyDialog dialog(page.get(), targets);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        auto* list =
            test::findByAccessibleName<QListView>(&dialog, QStringLiteral("Items to delete"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(focusOn(&dialog, list));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    // Above the ceiling, Enter in the field approves once the word is right.
    Finding huge = made(".cache/someapp", ClutterCategory::appCache, 30000000000, RiskTier::low);
    useFindings({huge});
    detail::PreviewDialog big(*state, page.get());
    big.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&big));
    confirmIn(&big)->setText(QStringLiteral("RECLAIM"));
    QTest::keyClick(confirmIn(&big), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !big.isVisible(); }));
    EXPECT_FALSE(posix_fs::existsNoFollow(cache));
    EXPECT_EQ(state->removal().batches().size(), 1u);
}

// "Approve" moves exactly the rows the preview lists; a plan replaced while it is open is
// shown again before anything can be approved.
TEST_F(CleanupPageTest, PreviewApprovesTheRowsItShows) {
    open(home.path());
    scan();
    const std::string a = home.path() + "/.cache/someapp";
    const std::string b = home.path() + "/.npm/_cacache";
    const std::string c = home.path() + "/.cache/mozilla";
    useFindings({made(".cache/someapp", ClutterCategory::appCache, 30000, RiskTier::low),
                 made(".npm/_cacache", ClutterCategory::packageCache, 20000, RiskTier::low)});
    {
        detail::PreviewDialog dialog(*state, page.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(listedIn(&dialog).size(), 2);
        // A tick changed behind the dialog (an assistive tool): the listed rows still go.
        state->board().toggleItem(state->board().plan()->items()[1], false);
        approveIn(&dialog)->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
        EXPECT_FALSE(posix_fs::existsNoFollow(a));
        EXPECT_FALSE(posix_fs::existsNoFollow(b));
    }
    useFindings({made(".cache/mozilla", ClutterCategory::browserCache, 50000, RiskTier::low)});
    detail::PreviewDialog dialog(*state, page.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(listedIn(&dialog), QStringList{QString::fromStdString(c)});
    // Replaced while open: the dialog lists the new plan, and that is what goes.
    useFindings(
        {made("projects/web/node_modules", ClutterCategory::devArtifact, 80000, RiskTier::low)});
    EXPECT_EQ(listedIn(&dialog),
              QStringList{QString::fromStdString(home.path() + "/projects/web/node_modules")});
    approveIn(&dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(posix_fs::existsNoFollow(c));
    EXPECT_FALSE(posix_fs::existsNoFollow(home.path() + "/projects/web/node_modules"));
}

// The user's ticks outlive a Move to Bin from the action bar: an unticked safe cache is not
// ticked again by the plan made after it, so the next Move to Bin leaves it alone.
TEST_F(CleanupPageTest, AnUntickedItemStaysUntickedAfterMoveToBin) {
    open(home.path());
    scan();
    const std::string kept = home.path() + "/.cache/someapp";
    const std::string binned = home.path() + "/.npm/_cacache";
    useFindings({made(".cache/someapp", ClutterCategory::appCache, 30000, RiskTier::low),
                 made(".npm/_cacache", ClutterCategory::packageCache, 20000, RiskTier::low)});
    state->board().toggleItem(state->board().plan()->items()[0], false);
    auto* bar = actionBar();
    test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))->click();
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    buttonNamed(QApplication::activeModalWidget(), QStringLiteral("Move to Bin"))->click();
    ASSERT_TRUE(waitUntil([&] {
        return !posix_fs::existsNoFollow(binned) && !state->removal().removing() &&
               state->board().plan()->items().size() == 1;
    }));
    EXPECT_FALSE(state->board().plan()->items()[0]->selected);
    EXPECT_FALSE(test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))
                     ->isEnabled());  // nothing ticked, nothing to move
    EXPECT_TRUE(posix_fs::existsNoFollow(kept));
    // The flow has ended: ticked again, the item can go.
    state->board().toggleItem(state->board().plan()->items()[0], true);
    EXPECT_TRUE(waitUntil([&] {
        return test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))
            ->isEnabled();
    }));
}

TEST_F(CleanupPageTest, ApprovingQuarantinesTheTickedPathsAndOpensHistory) {
    openDetected();
    const std::set<std::string> ticked = tickedPaths();
    ASSERT_FALSE(ticked.empty());
    for (const auto& p : ticked) ASSERT_TRUE(posix_fs::existsNoFollow(p));
    const std::string untouched = home.path() + "/projects/web/node_modules";
    ASSERT_FALSE(ticked.count(untouched));

    test::pressByAccessibleName<QPushButton>(page.get(), QStringLiteral("Preview → Quarantine"));
    ASSERT_TRUE(waitUntil(
        [] { return qobject_cast<detail::PreviewDialog*>(QApplication::activeModalWidget()); }));
    auto* dialog = qobject_cast<detail::PreviewDialog*>(QApplication::activeModalWidget());
    const QPointer<detail::PreviewDialog> preview(dialog);
    // The preview lists exactly the ticked paths.
    std::set<std::string> listed;
    for (const auto& p : listedIn(dialog)) listed.insert(p.toStdString());
    EXPECT_EQ(listed, ticked);
    // Enter approves (the button is enabled for a small plan).
    keyClick(approveIn(dialog), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    // The flow that opened the preview lets it go once the approval has run its course.
    ASSERT_TRUE(waitUntil([&] { return preview.isNull(); }));

    EXPECT_EQ(state->navIndex(), 2);
    ASSERT_EQ(state->removal().batches().size(), 1u);
    const QuarantineBatch batch = state->removal().batches().front();
    EXPECT_EQ(batch.items.size(), ticked.size());
    const std::string quarantineRoot = home.path() + "/.vantorra/quarantine/";
    for (const auto& item : batch.items) {
        EXPECT_TRUE(ticked.count(item.originalPath));
        EXPECT_FALSE(posix_fs::existsNoFollow(item.originalPath));
        EXPECT_EQ(item.quarantinePath.rfind(quarantineRoot, 0), 0u) << item.quarantinePath;
        EXPECT_TRUE(posix_fs::existsNoFollow(item.quarantinePath));
    }
    EXPECT_TRUE(posix_fs::existsNoFollow(untouched));

    // The message names the batch and offers History.
    auto bars = page->window()->findChildren<SnackBar*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->message(),
              QStringLiteral("Quarantined %1 items — %2 reclaimed. Restore any time from History.")
                  .arg(batch.items.size())
                  .arg(QString::fromStdString(Format::bytes(batch.totalBytes()))));
    auto* history = test::findByAccessibleName<QPushButton>(bars[0], QStringLiteral("History"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), QStringLiteral("History"));
    state->setNav(0);
    ASSERT_TRUE(test::doAccessibleAction(history));
    EXPECT_EQ(state->navIndex(), 2);
}

}  // namespace vantorra

namespace vantorra {

// Trash and permanent deletion ask first; a dismissed question removes nothing, a confirmed
// deletion removes the ticked paths and the list lets go of them.
TEST_F(CleanupPageTest, BinAndDeleteAskFirst) {
    openDetected();
    const std::set<std::string> ticked = tickedPaths();
    ASSERT_FALSE(ticked.empty());
    auto* bar = actionBar();
    auto waitModal = [] {
        EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        return QApplication::activeModalWidget();
    };
    auto waitClosed = [] {
        EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    };

    test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))->click();
    QWidget* question = waitModal();
    ASSERT_NE(qobject_cast<detail::ConfirmDialog*>(question), nullptr);
    EXPECT_FALSE(test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))
                     ->isEnabled());  // no second run while this one asks
    EXPECT_FALSE(
        test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Delete"))->isEnabled());
    buttonNamed(question, QStringLiteral("Cancel"))->click();
    waitClosed();
    // The flow has ended: the routes are open again.
    ASSERT_TRUE(waitUntil([&] {
        return test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Move to Bin"))
            ->isEnabled();
    }));
    for (const auto& p : ticked) EXPECT_TRUE(posix_fs::existsNoFollow(p)) << p;

    test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Delete"))->click();
    auto* del = qobject_cast<detail::DeletePermanentlyDialog*>(waitModal());
    ASSERT_NE(del, nullptr);
    keyClick(del, Qt::Key_Escape);
    waitClosed();
    ASSERT_TRUE(waitUntil([&] {
        return test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Delete"))->isEnabled();
    }));
    for (const auto& p : ticked) EXPECT_TRUE(posix_fs::existsNoFollow(p)) << p;
    EXPECT_EQ(tickedPaths(), ticked);

    const int before = model()->totalCount();
    test::findByAccessibleName<QPushButton>(bar, QStringLiteral("Delete"))->click();
    del = qobject_cast<detail::DeletePermanentlyDialog*>(waitModal());
    ASSERT_NE(del, nullptr);
    del->deleteButton()->click();
    waitClosed();
    // The removal finishes and the list lets go of what is gone.
    ASSERT_TRUE(waitUntil([&] {
        return !state->removal().removing() &&
               model()->totalCount() == before - static_cast<int>(ticked.size());
    }));
    for (const auto& p : ticked) EXPECT_FALSE(posix_fs::existsNoFollow(p)) << p;
    for (const auto& item : model()->items()) EXPECT_FALSE(ticked.count(item->finding.path));
    EXPECT_TRUE(state->removal().batches().empty());  // deleted, not quarantined
}

}  // namespace vantorra

namespace vantorra {

// Tab walks the screen top to bottom: header, summary, filters, selection, list, actions.
TEST_F(CleanupPageTest, TabOrderFollowsTheScreen) {
    openDetected();
    view()->setAgeFilter(30);  // shows "Reset"
    QPushButton* reset = named(QStringLiteral("Reset"));
    QPushButton* redetect = named(QStringLiteral("Re-detect"));
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(redetect, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reset->isVisibleTo(page.get()); }));
    QStringList order;
    QWidget* w = redetect;
    for (int guard = 0; guard < 400; ++guard) {
        if (w->isVisibleTo(page.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            order << accessibleName(w);
        w = w->nextInFocusChain();
        if (w == redetect) break;
    }
    const QStringList expected = {
        QStringLiteral("Re-detect"), QStringLiteral("Hide summary"),
        QStringLiteral("> 30 days"), QStringLiteral("Any size"),
        QStringLiteral("Reset"),     QStringLiteral("Select all"),
        QStringLiteral("Safe only"), QStringLiteral("Clear"),
        QStringLiteral("Findings"),  QStringLiteral("Move to Bin"),
        QStringLiteral("Delete"),    QStringLiteral("Preview → Quarantine")};
    // The idle scan view shares the page; only the part shown here counts.
    QStringList shown;
    for (const auto& n : order)
        if (expected.contains(n)) shown << n;
    EXPECT_EQ(shown, expected) << order.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace vantorra
