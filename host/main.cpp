#include "app_delegate.h"
#include "elements/vantorra_mark.h"
#include "features/guarded_application.h"
#include "main_window.h"
#include "util/allocator.h"

#include <QIcon>
#include <QLocale>
#include <QPixmap>

int main(int argc, char** argv) {
    vantorra::tuneAllocator();
    vantorra::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorra"));
    QApplication::setOrganizationName(QStringLiteral("Vantorra"));
    QApplication::setApplicationVersion(QStringLiteral(VANTORRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("vantorra"));
    // Screens show figures and dates in one fixed form, whatever the system locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QIcon icon;
    for (int size : {16, 32, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(vantorra::VantorraMark::image(size)));
    QApplication::setWindowIcon(icon);

    vantorra::AppDelegate delegate;
    delegate.attach(app);

    vantorra::MainWindow window;
    window.show();
    return QApplication::exec();
}
