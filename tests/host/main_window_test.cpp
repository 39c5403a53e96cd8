/*
 * Checks the host side of the program: the window with its menu and services, the log, quitting on
 * close, and the files that place it on the desktop. Tests that need a window or a log build a
 * UiHome first, since the scan root and the log file are both looked for under its path. The
 * window's host has no app until after show(), so the first test checks the frame and services,
 * shows the window, waits, and then checks what the library added. The desktop test needs no
 * window and compares files of the source tree with what VantorraMark paints.
 */
#include "main_window.h"

#include "app_delegate.h"
#include "elements/vantorra_mark.h"
#include "features/app_host.h"
#include "features/app_shell.h"
#include "features/file_dialog_folder_picker.h"
#include "features/screen_test_support.h"
#include "features/vantorra_app.h"
#include "host_services.h"
#include "util/guarded_zone.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QSvgRenderer>

namespace vantorra {
namespace {

using test::UiHome;

// A log that cannot be opened reads as empty text, so the searches in the tests fail with an
// ordinary message.
std::string readLog(const UiHome& home) {
    QFile f(QString::fromStdString(home.path() + "/.vantorra/logs/vantorra.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

TEST(MainWindowTest, OpensWithTheDescribedFrameMenuAndTheLibrary) {
    UiHome home;
    MainWindow window{programServices()};
    EXPECT_EQ(window.size(), QSize(1240, 820));
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(window.centralWidget(), window.host());
    // The list is taken once and used again after the library has started; the File menu's own
    // items are read afresh there, because the library adds to them.
    const auto actions = window.menuBar()->actions();
    ASSERT_FALSE(actions.isEmpty());
    QAction* quit = nullptr;
    for (QAction* a : actions.first()->menu()->actions())
        if (a->text().contains(QStringLiteral("Quit"))) quit = a;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // The program's services are the library's before it starts.
    const HostServices& services = window.host()->services();
    EXPECT_NE(std::dynamic_pointer_cast<FileDialogFolderPicker>(services.folderPicker), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KeychainCredentialStore>(services.credentials), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<BuildAppInfoService>(services.appInfo), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QSettingsPreferencesStore>(services.preferences), nullptr);
    // Services can still be checked here because the app is not yet built; after show() it would
    // already be using them.
    EXPECT_FALSE(window.host()->app() != nullptr);

    window.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return window.host()->app() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(window.size(), QSize(1240, 820));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantorra"));
    ASSERT_NE(window.host()->app(), nullptr);
    EXPECT_EQ(window.host()->state()->scanRoot(), home.path());
    EXPECT_NE(window.host()->app()->shell(), nullptr);
    // The library's file actions sit in the File menu before Quit, reachable with Alt+F.
    EXPECT_EQ(actions.first()->text(), QStringLiteral("&File"));
    QStringList fileMenu;
    for (QAction* a : actions.first()->menu()->actions()) fileMenu << a->text();
    EXPECT_EQ(fileMenu,
              (QStringList{QStringLiteral("&Open Scan File…"), QStringLiteral("&Export Scan…"),
                           QString(), QStringLiteral("&Quit Vantorra")}));

    // Start-up wrote its line to the log.
    const std::string log = readLog(home);
    EXPECT_NE(log.find("[INFO] " + startup::appStartLine().toStdString()), std::string::npos)
        << log;
    EXPECT_NE(log.find("App start · linux "), std::string::npos) << log;
    test::saveShot(&window, QStringLiteral("main-window-light"));
}

TEST(MainWindowTest, QtWarningsAndEscapedErrorsReachTheLog) {
    UiHome home;
    // The log is started after the home exists, because readLog() looks for the file there, and
    // the handler that carries qWarning() into it follows.
    Log::bootstrap();
    startup::installMessageHandler();
    qWarning("texture upload failed\nsecond line");
    const std::string log = readLog(home);
    EXPECT_NE(log.find("[ERROR] QtWarningMsg: texture upload failed"), std::string::npos) << log;

    // The count is static and other tests in the same process may have raised it, so only the
    // difference of one is checked.
    const int before = GuardedZone::reportedCount();
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("boom in a handler");
        // Though not reached, co_return makes the lambda a coroutine: the exception is then held
        // in the task and surfaces through detach(), not at the call failing().
        co_return;
    };
    detach(failing(), "handler");
    EXPECT_EQ(GuardedZone::reportedCount(), before + 1);
    const std::string after = readLog(home);
    EXPECT_NE(after.find("[ERROR] Uncaught zone error"), std::string::npos) << after;
    EXPECT_NE(after.find("boom in a handler"), std::string::npos) << after;
}

TEST(MainWindowTest, ClosingTheLastWindowQuits) {
    AppDelegate delegate;
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(delegate.applicationSupportsSecureRestorableState());
    // The flag belongs to the whole application. It is set to false so that attach() has something
    // to change, and put back afterwards for the tests that follow.
    const bool before = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    delegate.attach(*qApp);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    QApplication::setQuitOnLastWindowClosed(before);
}

QByteArray readSource(const char* rel) {
    QFile f(QStringLiteral(VANTORRA_SOURCE_DIR "/") + QString::fromLatin1(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DesktopIntegrationTest, DesktopEntryAndIconsMatchTheMark) {
    const QByteArray desktop = readSource("host/io.vantorra.Vantorra.desktop");
    ASSERT_FALSE(desktop.isEmpty());
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Vantorra",
                             "Exec=vantorra", "Icon=io.vantorra.Vantorra"}) {
        EXPECT_TRUE(desktop.contains(line)) << line;
    }
    // The installed icons are the mark as the program paints it, at every size shipped.
    EXPECT_EQ(readSource("host/icons/vantorra.svg").trimmed(), VantorraMark::svg());
    const QDir icons(QStringLiteral(VANTORRA_SOURCE_DIR "/host/icons"));
    const QStringList pngs = icons.entryList({QStringLiteral("vantorra-*.png")});
    // Without this check an empty folder would leave the loop below with nothing to compare, and
    // the test would pass.
    ASSERT_TRUE(pngs.contains(QStringLiteral("vantorra-256.png"))) << pngs.join(u' ').toStdString();
    for (const QString& name : pngs) {
        SCOPED_TRACE(name.toStdString());
        // The prefix "vantorra-" has 9 characters and ".png" has 4, hence 13: "vantorra-256.png"
        // has 16, so mid(9, 3) gives "256".
        const int size = name.mid(9, name.size() - 13).toInt();
        QImage png;
        ASSERT_TRUE(png.load(icons.filePath(name)));
        // Both pictures are brought to the same non-premultiplied format, so their channel values
        // can be compared directly.
        const QImage painted = VantorraMark::image(size).convertToFormat(QImage::Format_ARGB32);
        const QImage stored = png.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(stored.size(), QSize(size, size));
        for (QPoint p256 :
             {QPoint(2, 2), QPoint(128, 128), QPoint(120, 90), QPoint(188, 72), QPoint(200, 220)}) {
            // The sample points are given on a 256-pixel grid and scaled to the icon: at size 64,
            // (188, 72) becomes (47, 18). A difference of 2 per channel is allowed.
            const QPoint p = p256 * size / 256;
            EXPECT_NEAR(qRed(stored.pixel(p)), qRed(painted.pixel(p)), 2);
            EXPECT_NEAR(qGreen(stored.pixel(p)), qGreen(painted.pixel(p)), 2);
            EXPECT_NEAR(qAlpha(stored.pixel(p)), qAlpha(painted.pixel(p)), 2);
        }
    }
}

}  // namespace
}  // namespace vantorra
