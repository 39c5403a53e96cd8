/*
 * Starts the desktop program: it answers help and version requests, prepares the application
 * object, its identity, language and icon, then opens the main window and runs the event loop. The
 * window is created last because the names, locale, translations and icon are set for the whole
 * application and should be in place when it is built.
 */
#include "app_delegate.h"
#include "elements/vantorra_mark.h"
#include "features/guarded_application.h"
#include "features/translations.h"
#include "host_services.h"
#include "main_window.h"
#include "util/allocator.h"

#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <cstdio>
#include <cstring>

namespace {

// Answered before the window system is reached, so they work without a display.
bool answeredOnTheCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vantorra %s\n", VANTORRA_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: vantorra [--version] [--help] [Qt options]\n\n"
                "Opens the Vantorra window: scan a folder, see where the space goes and reclaim\n"
                "it through a restorable quarantine. Qt's own options (-platform, -style...)\n"
                "are accepted too.\n\n"
                "Exit status: 0 once the window is closed; not 0 when it cannot open.\n"
                "See vantorra(1); vantorra-cli(1) for the command-line tool.\n");
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (answeredOnTheCommandLine(argc, argv)) return 0;
    vantorra::tuneAllocator();
    vantorra::GuardedApplication app(argc, argv);
    // A QSettings object created without explicit names finds its storage through the organization
    // and application names, so both are set before any service is created.
    QApplication::setApplicationName(QStringLiteral("Vantorra"));
    QApplication::setOrganizationName(QStringLiteral("Vantorra"));
    QApplication::setApplicationVersion(QStringLiteral(VANTORRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.vantorra.Vantorra"));
    // Texts follow the system's languages when there is a translation for one of them.
    // Figures and dates keep one fixed form otherwise: English stays exactly as it reads.
    const QLocale system = QLocale::system();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The system's locale is passed explicitly: after the call above, a default-constructed
    // QLocale is US English and no longer tells the user's language.
    vantorra::translations::install(system);
    QIcon icon;
    for (int size : {16, 32, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(vantorra::VantorraMark::image(size)));
    QApplication::setWindowIcon(icon);

    vantorra::AppDelegate delegate;
    delegate.attach(app);

    // Declared after app and therefore destroyed before it, as widgets must not outlive the
    // application object.
    vantorra::MainWindow window(vantorra::programServices());
    window.show();
    return QApplication::exec();
}
