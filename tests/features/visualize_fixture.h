#pragma once

#include "elements/size_list.h"
#include "features/screen_test_support.h"
#include "services/scan/scan_store.h"
#include "state/app_state.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

namespace vantorra::test {

// The size list on screen under `page`; nullptr when none is. A list on its way out is hidden
// first.
inline SizeListView* shownSizeList(QWidget* page) {
    for (SizeListView* list : page->findChildren<SizeListView*>())
        if (shownUnder(list, page)) return list;
    return nullptr;
}

// A private home with a real folder tree under "work", scanned by a real AppState.
//
//   work/big/data1.bin              40000
//   work/big/sub/deep.txt            5000
//   work/big/sub/inner/x.log         3000
//   work/media/movie.mp4            20000
//   work/media/photo.JPG             8000
//   work/many/f000 … f519           1 … 520   (more than a listing shows: a rollup row)
//   work/empty/                      (nothing inside)
//   work/onlyempty/e1/, e2/          (only empty folders)
//   work/notes.txt                   1200
//   work/zero.dat                    0
//   work/link -> media               (a symbolic link)
class ScannedHome {
public:
    explicit ScannedHome(bool withTree = true) {
        work = home.tree().dir("work");
        if (withTree) {
            const TempTree& t = home.tree();
            t.file("work/big/data1.bin", std::string(40000, 'a'));
            t.file("work/big/sub/deep.txt", std::string(5000, 'b'));
            t.file("work/big/sub/inner/x.log", std::string(3000, 'c'));
            t.file("work/media/movie.mp4", std::string(20000, 'd'));
            t.file("work/media/photo.JPG", std::string(8000, 'e'));
            for (int i = 0; i < 520; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "f%03d", i);
                t.file(std::string("work/many/") + name,
                       std::string(static_cast<std::size_t>(i + 1), 'm'));
            }
            t.dir("work/empty");
            t.dir("work/onlyempty/e1");
            t.dir("work/onlyempty/e2");
            t.file("work/notes.txt", std::string(1200, 'n'));
            t.file("work/zero.dat");
            t.symlink("work/link", work + "/media");
        }
        state = std::make_unique<AppState>(work, ThemeMode::light);
        state->startScan();
        EXPECT_TRUE(waitUntil([&] { return state->scan().phase() != ScanPhase::scanning; }));
        EXPECT_EQ(state->scan().phase(), ScanPhase::done);
    }

    std::string path(const std::string& rel) const { return work + "/" + rel; }
    // The indexed node for a path under work (children not loaded).
    FsNode node(const std::string& rel) const {
        auto n = state->scan().store()->nodeByPath(path(rel));
        EXPECT_TRUE(n.has_value()) << rel;
        return n.value_or(FsNode{});
    }

    UiHome home;
    std::string work;
    std::unique_ptr<AppState> state;
};

using test::accessibleName;

// The button of the open modal dialog whose text is `text`; null when none.
inline QAbstractButton* dialogButton(const QString& text) {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return nullptr;
    for (auto* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// Waits for a modal dialog with a button `text` and presses it.
inline bool answerDialog(const QString& text) {
    QAbstractButton* button = nullptr;
    if (!waitUntil([&] { return (button = dialogButton(text)) != nullptr; },
                   std::chrono::seconds(5)))
        return false;
    button->click();
    return true;
}

// Presses `text` in the open modal dialog, then waits until the flow that asked has taken the
// answer and let the dialog go.
inline bool answerDialogAndWait(const QString& text) {
    QPointer<QWidget> dialog;
    QAbstractButton* button = nullptr;
    if (!waitUntil(
            [&] {
                dialog = QApplication::activeModalWidget();
                return (button = dialogButton(text)) != nullptr;
            },
            std::chrono::seconds(5)))
        return false;
    button->click();
    return waitUntil([&] { return dialog.isNull(); });
}

// Points at `at` in `w` until `taken` holds. Test moves go through the cursor, which ignores a
// move to where it already is (as it may be after an earlier test), so each try steps one pixel
// aside first.
inline bool pointUntil(QWidget* w, QPoint at, const std::function<bool()>& taken) {
    return waitUntil([&] {
        QTest::mouseMove(w, at + QPoint(1, 0));
        QTest::mouseMove(w, at);
        return taken();
    });
}

}  // namespace vantorra::test
