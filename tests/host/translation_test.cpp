/*
 * Checks that texts on screen pass through the translation and that the German one loads and
 * unloads properly. A translator is put in place first, by Marked or German, and then FilledWindow
 * builds a scanned home with a window over it, so that the screens have content in that language.
 * For the marking test, shownTexts() gathers what a widget tree shows or tells assistive tools,
 * translatedOrData() sorts out names and figures, and untranslated() returns the rest with the
 * place it was found. Translators are application-wide, so both guards take theirs out again at
 * the end of their scope.
 */
#include "elements/layout.h"
#include "features/app_host.h"
#include "features/app_shell.h"
#include "features/batch_cards.h"
#include "features/cleanup/preview_dialog.h"
#include "features/history/batch_card.h"
#include "features/history/history_page.h"
#include "features/rail_button.h"
#include "features/screen_test_support.h"
#include "features/settings/settings_page.h"
#include "features/translations.h"
#include "features/vantorra_app.h"
#include "features/visualize/breadcrumb.h"
#include "host_services.h"
#include "main_window.h"
#include "services/quarantine_service.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/format.h"
#include "util/guarded_zone.h"

#include <utime.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <filesystem>

namespace vantorra {
namespace {

using test::UiHome;

// Marks every text of the program's own contexts as "⟦source⟧", so that a text reaching the
// screen without passing through the translation stands out. Qt's own texts stay as they are.
class MarkingTranslator : public QTranslator {
public:
    // A QTranslator without a loaded file counts as empty; answering false makes Qt treat this one
    // as holding translations.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (!source || !*source) return {};
        const QByteArray ctx(context);
        // A null string means "no translation here", so Qt goes on to other translators and at
        // last to the source text.
        if (!ctx.startsWith("vantorra::") && ctx != "MainWindow") return {};
        return QStringLiteral("⟦") + QString::fromUtf8(source) + QStringLiteral("⟧");
    }
};

struct Marked {
    // Qt keeps only the pointer. The member is built before this body runs and destroyed after the
    // destructor's body, so it outlives its installation.
    Marked() { QCoreApplication::installTranslator(&translator); }
    ~Marked() { QCoreApplication::removeTranslator(&translator); }
    MarkingTranslator translator;
};

struct German {
    // For a locale without a translation, loaded is false; tests must check it before they expect
    // German texts.
    German() : loaded(translations::install(QLocale(QLocale::German, QLocale::Germany))) {}
    ~German() { translations::remove(); }
    bool loaded;
};

// Moves both access and modification time back by whole days of 86400 seconds, so 400 days is
// 34,560,000 seconds before now.
void setAge(const std::string& path, std::int64_t days) {
    const auto t = static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - days * 86400);
    const utimbuf times{t, t};
    ::utime(path.c_str(), &times);
}

// The window over a home with clutter of several kinds, scanned and detected, with one
// cleanup in the quarantine: every screen has something to show.
struct FilledWindow {
    // Runs the whole path in order, because each step needs the one before: files, app, scan,
    // detection, quarantine, detection again. A constructor cannot use ASSERT_*, so failures here
    // do not stop the test; those that depend on findings or batches must check them again.
    FilledWindow() {
        const auto& h = home.tree();
        h.file(".cache/someapp/blob", std::string(30000, 'a'));
        h.file(".cache/mozilla/cache2/entry", std::string(50000, 'b'));
        h.file("projects/web/package.json", "{}");
        h.file("projects/web/node_modules/lib/index.js", std::string(80000, 'd'));
        h.file("var/logs/app.log", std::string(1500, 'f'));
        h.file("notes.tmp", std::string(700, 'g'));
        // Ageing comes after the last file is written, since adding an entry to a directory renews
        // that directory's modification time.
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            setAge(e.path().string(), 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(test::waitUntil([&] { return window.host()->app() != nullptr; },
                                    std::chrono::seconds(10)));
        // The state can be fetched only now that the app exists; go() and the tests use this
        // pointer.
        state = window.host()->state();
        state->startScan();
        // Waits for the phase to leave scanning, whichever phase follows.
        EXPECT_TRUE(test::waitUntil([&] { return state->scan().phase() != ScanPhase::scanning; }));
        detach(state->runCleanupScan(), "cleanup scan");
        // Detection is started without being awaited, so the loop waits both for the runner to
        // stop and for the board to hold a result. An empty list of findings is a result too.
        EXPECT_TRUE(test::waitUntil([&] {
            return !state->detection().detecting() && state->board().findings().has_value();
        }));
        // One finding goes to the quarantine so History has a batch; detection runs again.
        const auto findings = state->board().findings().value_or(std::vector<Finding>{});
        EXPECT_FALSE(findings.empty());
        if (!findings.empty()) {
            state->removal().quarantine().quarantine({findings.back()}, home.path());
            state->removal().refreshHistory();
            detach(state->runCleanupScan(), "cleanup scan");
            EXPECT_TRUE(test::waitUntil([&] {
                return !state->detection().detecting() && state->board().findings().has_value();
            }));
        }
    }
    // Valid only once the constructor has seen the app appear, as it goes through the app pointer
    // unchecked.
    AppShell* shell() const { return window.host()->app()->shell(); }
    // Shows destination `index` once the rail's selection has arrived.
    void go(int index) {
        // Changing the index only starts the move. Texts read before the rail is at rest and the
        // pending events are handled could belong to the previous screen.
        state->setNav(index);
        EXPECT_TRUE(test::waitUntil([&] { return test::railAtRest(shell()); }));
        QCoreApplication::processEvents();
    }

    // Members are built in this order and destroyed in reverse, so the home is there before the
    // window and stays until the window is gone.
    UiHome home;
    MainWindow window{programServices()};
    AppState* state = nullptr;
};

// A text together with the place it came from, so that a failure can name the widget.
struct Seen {
    QString where;
    QString text;
};

// Markup is stripped because its tag names are letters: "<b>12</b>" must be judged as "12", not as
// an untranslated "b".
QString plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Gives the class and object name, such as "QLabel#title"; without an object name the part after #
// is empty.
QString describe(const QObject* o) {
    return QString::fromLatin1(o->metaObject()->className()) + u'#' + o->objectName();
}

void collectAccessible(QAccessibleInterface* iface, const QString& where, QList<Seen>& out,
                       int depth) {
    // An invisible element ends the walk for its whole subtree. The limits on depth and, below, on
    // 200 children keep large or deeply nested trees from making the walk endless.
    if (!iface || depth > 30 || iface->state().invisible) return;
    out << Seen{where, iface->text(QAccessible::Name)}
        << Seen{where, iface->text(QAccessible::Description)};
    const int n = std::min(iface->childCount(), 200);
    for (int i = 0; i < n; ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child) continue;
        // Items such as rows may have no QObject behind them; they take their parent's place with
        // "/row" added, and one "/row" more for each such level below.
        const QString name =
            child->object() ? describe(child->object()) : where + QStringLiteral("/row");
        collectAccessible(child, name, out, depth + 1);
    }
}

// Reads column 0 of at most 200 rows per parent. Starting at depth 0 and descending while depth is
// below 3, it covers four levels of a tree.
void collectModel(const QAbstractItemModel* model, const QModelIndex& parent, const QString& where,
                  QList<Seen>& out, int depth) {
    const int rows = std::min(model->rowCount(parent), 200);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                         int(Qt::AccessibleDescriptionRole)}) {
            const QVariant v = index.data(role);
            // Roles that hold nothing or something other than a string are left out, so no number
            // is turned into text here.
            if (v.userType() == QMetaType::QString) out << Seen{where, v.toString()};
        }
        if (depth < 3) collectModel(model, index, where, out, depth + 1);
    }
}

// Every text the user can see or hear in `root`: the accessible tree, and the widgets' own
// texts, tooltips, placeholders, items and menus.
QList<Seen> shownTexts(QWidget* root) {
    QList<Seen> out;
    collectAccessible(QAccessible::queryAccessibleInterface(root), describe(root), out, 0);
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() does not return the root itself, whose title and tooltip also count.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Pages of a stack that are not current are skipped here, which is why the tests visit
        // each destination before reading.
        if (!w->isVisible()) continue;
        const QString where = describe(w);
        out << Seen{where, w->toolTip()} << Seen{where, w->accessibleName()}
            << Seen{where, w->accessibleDescription()};
        if (w->isWindow()) out << Seen{where, w->windowTitle()};
        // The branches are separate ifs and the accessible tree overlaps them, so one text can be
        // gathered several times; untranslated() drops the repeats.
        if (auto* label = qobject_cast<QLabel*>(w)) out << Seen{where, plain(label->text())};
        if (auto* button = qobject_cast<QAbstractButton*>(w)) out << Seen{where, button->text()};
        if (auto* edit = qobject_cast<QLineEdit*>(w)) out << Seen{where, edit->placeholderText()};
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i) out << Seen{where, box->itemText(i)};
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            collectModel(view->model(), QModelIndex(), where, out, 0);
        for (QAction* a : w->actions()) out << Seen{where, a->text()} << Seen{where, a->toolTip()};
    }
    // Closed menus are not visible widgets and were skipped above, so their items are read from
    // the menu bar's actions. Only one level below the bar is read.
    if (auto* window = qobject_cast<QMainWindow*>(root)) {
        for (QAction* top : window->menuBar()->actions()) {
            out << Seen{QStringLiteral("menu"), top->text()};
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    out << Seen{QStringLiteral("menu"), a->text()};
        }
    }
    return out;
}

// Names of everything under `root` (and its own path): texts made of them are data.
QStringList namesUnder(const std::string& root) {
    // The last part of the root path is added by itself because a screen may show just the
    // folder's name. Hidden entries are included for the sake of folders such as .cache.
    QStringList names{QString::fromStdString(root), QDir(QString::fromStdString(root)).dirName()};
    QDirIterator it(QString::fromStdString(root),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    // Longest first, so a name is not cut into pieces of shorter ones.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return names;
}

// Whether `text` went through the translation, or is data: names and paths of the scanned
// tree, figures, sizes, versions, addresses, the product's name and the words typed to
// confirm.
bool translatedOrData(QString text, const QStringList& names) {
    // One mark is enough, so a translated sentence with file names or figures filled in passes as
    // a whole.
    if (text.contains(u'⟦')) return true;
    for (const QString& n : names) text.remove(n);
    // A run of non-space characters with a slash in it is taken as a path. The patterns are static
    // so that they are compiled once for the many texts checked.
    static const QRegularExpression paths(QStringLiteral(R"(\S*/\S*)"));
    static const QRegularExpression words(
        QStringLiteral(R"(\b(Vantorra|DELETE|RECLAIM|B|KB|MB|GB|TB|PB)\b)"));
    static const QRegularExpression figures(QStringLiteral(R"(v?\d+([.,]\d+)*[kMs]?)"));
    static const QRegularExpression letter(QStringLiteral(R"(\p{L})"));
    // What is left after the removals decides. "/tmp/a · 12.5 MB" loses "/tmp/a", then "MB", then
    // "12.5", and no letter remains, so it is data; "12 files" keeps "files" and is reported. An
    // empty text passes.
    text.remove(paths).remove(words).remove(figures);
    return !text.contains(letter);
}

// An empty result means success, and comparing it with an empty list prints the offending places
// and texts on failure.
QStringList untranslated(QWidget* root, const QStringList& names) {
    QStringList bad;
    for (const Seen& s : shownTexts(root))
        if (!translatedOrData(s.text, names)) bad << s.where + QStringLiteral(": ") + s.text;
    bad.removeDuplicates();
    return bad;
}

// A text put on a screen without tr() shows up here unmarked: every destination with
// content, the menus and the preview dialog are walked, with what assistive tools hear.
TEST(TranslationTest, EveryShownTextGoesThroughTheTranslation) {
    // Marked stands before the window so that texts set during construction are marked too, and is
    // removed only after the window is gone.
    Marked marked;
    FilledWindow w;
    const QStringList names = namesUnder(w.home.path());
    // These checks guard the test's own meaning: with no findings or batches the screens would be
    // nearly bare and would pass for want of text.
    ASSERT_TRUE(w.state->board().findings().has_value());
    ASSERT_FALSE(w.state->removal().batches().empty());
    // The marking reaches the screens: the rail reads marked.
    EXPECT_EQ(test::shownAccessibleNames<detail::RailButton>(w.shell()).value(3),
              QStringLiteral("⟦Settings⟧"));
    for (int page = 0; page < 4; ++page) {
        w.go(page);
        if (page == 2) {
            auto* history = w.window.findChild<HistoryPage*>();
            ASSERT_NE(history, nullptr);
            ASSERT_FALSE(test::batchCards(history).isEmpty());
            // The card is expanded so that the texts inside it are visible and therefore gathered.
            test::batchCards(history).at(0)->setExpanded(true);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(untranslated(&w.window, names), QStringList()) << "destination " << page;
    }
    w.go(0);
    // The dialog has the window as its parent but lives on the stack. Declared after w, it is
    // destroyed first and leaves the parent's children before the window goes.
    detail::PreviewDialog dialog(*w.state, &w.window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(untranslated(&dialog, names), QStringList());
}

// Under a German locale the German translation loads: the window, its menus, figures and
// dates read German, and Qt's standard buttons too when the system has Qt's translation.
// Without a translation for the locale, English stays. Pictures of each screen in German are
// saved as screenshots/de-*.png.
TEST(TranslationTest, GermanLoadsFromTheLocaleAndTheWindowReadsGerman) {
    // The failed install comes first, while no German translation is in place, so the English
    // answer shows that a missing locale leaves the texts alone.
    ASSERT_FALSE(translations::install(QLocale(QLocale::French, QLocale::France)));
    EXPECT_EQ(QCoreApplication::translate("vantorra::AppShell", "Settings"),
              QStringLiteral("Settings"));
    {
        // The inner block sets how long German lasts: the window is destroyed at its end, then the
        // translation is removed, and the checks after the block see English again.
        German de;
        ASSERT_TRUE(de.loaded);
        // The decimal comma shows that figures follow the language as well as words do; 75 seconds
        // below split into 1 minute and 15.
        EXPECT_EQ(Format::bytes(1234567), "1,2 MB");
        EXPECT_EQ(Format::count(4321), "4,3k");
        EXPECT_EQ(Format::date(QDateTime(QDate(2025, 3, 7), QTime(12, 0))), "7. März 2025");
        EXPECT_EQ(Format::duration(std::chrono::seconds(75)), "1 min 15 s");
        // Qt's own German file comes with the Qt installation and may be absent, so this check
        // runs only where it is found.
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                          QStringLiteral("/qtbase_de.qm"))) {
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        }

        FilledWindow w;
        EXPECT_EQ(test::shownAccessibleNames<detail::RailButton>(w.shell()),
                  (QStringList{QStringLiteral("Bereinigen"), QStringLiteral("Visualisieren"),
                               QStringLiteral("Verlauf"), QStringLiteral("Einstellungen")}));
        const auto menus = w.window.menuBar()->actions();
        ASSERT_FALSE(menus.isEmpty());
        EXPECT_EQ(menus.first()->text(), QStringLiteral("&Datei"));
        QStringList file;
        for (QAction* a : menus.first()->menu()->actions()) file << a->text();
        // The empty string is the separator before Quit.
        EXPECT_EQ(file, (QStringList{QStringLiteral("Scan-Datei ö&ffnen …"),
                                     QStringLiteral("Scan e&xportieren …"), QString(),
                                     QStringLiteral("Vantorra &beenden")}));
        auto* settings = w.window.findChild<SettingsPage*>();
        ASSERT_NE(settings, nullptr);
        EXPECT_NE(test::findByAccessibleName<QLabel>(settings, QStringLiteral("Einstellungen")),
                  nullptr);

        // The order must match the destination indexes, as names[page] labels the picture of page.
        const char* names[] = {"cleanup", "visualize", "history", "settings"};
        for (int page = 0; page < 4; ++page) {
            w.go(page);
            if (page == 2) {
                auto* history = w.window.findChild<HistoryPage*>();
                ASSERT_NE(history, nullptr);
                if (!test::batchCards(history).isEmpty())
                    test::batchCards(history).at(0)->setExpanded(true);
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(QFile::exists(test::saveShot(
                &w.window, QStringLiteral("de-%1").arg(QLatin1String(names[page])))));
        }
    }
    // Removing the translation must bring back the figures and dates too, or later tests in the
    // same process would read German formats.
    EXPECT_EQ(Format::bytes(1234567), "1.2 MB");
    EXPECT_EQ(Format::date(QDateTime(QDate(2025, 3, 7), QTime(12, 0))), "7 Mar 2025");
    EXPECT_EQ(QCoreApplication::translate("vantorra::AppShell", "Settings"),
              QStringLiteral("Settings"));
}

}  // namespace
}  // namespace vantorra
