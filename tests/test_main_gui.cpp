/*
 * Runs the GUI tests inside a QApplication, offscreen unless QT_QPA_PLATFORM names a platform;
 * that choice must precede the application object.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QLocale::setDefault(
        QLocale(QLocale::English, QLocale::UnitedStates));  // as the program's main does
    return RUN_ALL_TESTS();
}
