#pragma once

#include "features/rail_button.h"
#include "platform/platform_services.h"
#include "platform/preferences_store.h"
#include "services/logging.h"
#include "state/app_state.h"
#include "support/accessible.h"
#include "support/test_support.h"
#include "theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vantorra::test {

// A private home folder for one screen test: HOME, preferences in an ini file inside it,
// and the log under it. Everything is put back afterwards.
class UiHome {
public:
    UiHome()
        : _env("HOME", _tree.path()),
          _prefs(std::make_shared<QSettingsPreferencesStore>(
              QString::fromStdString(_tree / "prefs.ini"))) {
        AppTheme::apply(AppTheme::light());
    }
    ~UiHome() { Log::shutdown(); }
    const TempTree& tree() const { return _tree; }
    std::string path() const { return _tree.path(); }
    // The preferences in this home's ini file.
    const std::shared_ptr<PreferencesStore>& prefs() const { return _prefs; }
    // The screens' services: this home's preferences, the build's version, no folder picker
    // and the real keychain; a test puts its fakes into the value it is given.
    HostServices services() const {
        return HostServices{nullptr, nullptr, nullptr, _prefs}.withDefaults();
    }

private:
    TempTree _tree;
    ScopedEnv _env;
    std::shared_ptr<PreferencesStore> _prefs;
};

// Saves a picture of `w` under the build folder: screenshots/{name}.png. Fades and slides
// under its window are let finish first, so the picture shows where they end (a spinner, which
// never ends, is not waited for).
inline QString saveShot(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(VANTORRA_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    waitUntil(
        [&] {
            for (const QAbstractAnimation* a : w->window()->findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1) return false;
            return true;
        },
        std::chrono::seconds(2));
    QCoreApplication::processEvents();
    w->grab().save(file);
    return file;
}

// The rows of a settings list under `root` as they read: each shown "Remove" button is named
// "Remove {row}", next to a label that says {row}. In list order.
inline std::vector<QString> removableRows(QWidget* root) {
    const QString prefix = QStringLiteral("Remove ");
    std::vector<QString> rows;
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        const QString name = accessibleName(b);
        if (!shownUnder(b, root) || b->text() != QStringLiteral("Remove") ||
            !name.startsWith(prefix))
            continue;
        const QString row = name.mid(prefix.size());
        bool labelled = false;
        for (QLabel* l : root->findChildren<QLabel*>())
            labelled = labelled || (shownUnder(l, root) && l->text() == row);
        EXPECT_TRUE(labelled) << row.toStdString();
        rows.push_back(row);
    }
    return rows;
}

// The rail destination under `root` that an assistive tool names `name`.
inline detail::RailButton* railDestination(QObject* root, const QString& name) {
    return findByAccessibleName<detail::RailButton>(root, name);
}

// `w` as it paints itself (with its children), on a transparent ground at its own device pixel
// ratio: what a custom-drawn control shows, apart from what lies behind it.
inline QImage pictureOf(QWidget* w) {
    const qreal dpr = w->devicePixelRatioF();
    QImage picture(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    w->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The opacity of the selection fill a rail destination shows (0 to 255), read from its picture
// at the row's left edge, where neither icon nor label is drawn.
inline int railFillAlpha(QWidget* destination) {
    const QImage picture = pictureOf(destination);
    return picture.pixelColor(qRound(4 * picture.devicePixelRatio()), picture.height() / 2).alpha();
}

// Whether the fill on a rail destination has fully arrived.
inline bool railFilled(QWidget* destination) {
    return std::abs(railFillAlpha(destination) - AppTheme::current().railSelected.alpha()) <= 1;
}

// Whether the rail under `root` has come to rest: the fill has fully arrived on the destination
// an assistive tool reads as checked and is gone from the others.
inline bool railAtRest(QWidget* root) {
    for (detail::RailButton* b : root->findChildren<detail::RailButton*>())
        if (accessibleChecked(b) ? !railFilled(b) : railFillAlpha(b) != 0) return false;
    return true;
}

}  // namespace vantorra::test

// Readable QString values in gtest messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
