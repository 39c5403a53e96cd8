/*
 * Builds the panel shown while detection runs and refills it from the runner's current progress.
 * The constructor lays out a spinner, a title, a block holding the progress bar and its count, and
 * a fixed note, then calls sync() once so that texts and visibility are right from the start.
 * Nothing here listens to the runner, so sync() has to be called again for newer progress to show.
 */
#include "features/cleanup/detecting_view.h"

#include "elements/layout.h"
#include "elements/progress.h"
#include "state/detection_runner.h"
#include "theme/app_theme.h"
#include "theme/styles.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace vantorra {

namespace detail {

DetectingView::DetectingView(DetectionRunner& detection, QWidget* parent)
    : QWidget(parent), _detection(detection) {
    setMaximumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 48, 0, 24);
    col->setSpacing(14);
    col->addWidget(new Spinner(36, this), 0, Qt::AlignHCenter);
    _title = ui::label(QString(), TextStyle::titleLarge, Tone::text, this);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    col->addWidget(_title);
    _progressBlock = new QWidget(this);
    auto* pcol = new QVBoxLayout(_progressBlock);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->setSpacing(6);
    auto* bar = new QProgressBar(_progressBlock);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedSize(240, 6);
    // The style sheet is built from theme colours, so it is applied now and again on every theme
    // change. Passing the bar as context ends the connection when the bar is destroyed.
    auto style = [bar] {
        const AppTheme& t = AppTheme::current();
        bar->setStyleSheet(styles::thinProgressBar(t));
    };
    style();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, bar, style);
    _bar = bar;
    pcol->addWidget(bar, 0, Qt::AlignHCenter);
    _counts = ui::label(QString(), TextStyle::bodySmall, Tone::muted, _progressBlock);
    _counts->setAlignment(Qt::AlignHCenter);
    pcol->addWidget(_counts);
    col->addWidget(_progressBlock);
    auto* note = ui::label(tr("Running over the scanned index — your files are untouched."),
                           TextStyle::bodySmall, Tone::muted, this);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    col->addWidget(note);
    sync();
}

void DetectingView::sync() {
    const auto& progress = _detection.progress();
    const bool duplicates = progress && progress->phase == "duplicates";
    _title->setText(duplicates ? tr("Checking for duplicate files…")
                               : tr("Detecting caches, artifacts and duplicates…"));
    // Requiring a total of at least 1 also keeps the division below away from zero.
    const bool determinate = duplicates && progress->total && *progress->total >= 1;
    _progressBlock->setVisible(determinate);
    if (determinate) {
        const std::int64_t total = *progress->total;
        const double fraction =
            qBound(0.0, static_cast<double>(progress->done) / static_cast<double>(total), 1.0);
        // The bar counts in thousandths: 37 of 150 groups is 0.2467, which rounds to 247. The cast
        // holds because the constructor stores a QProgressBar in _bar.
        static_cast<QProgressBar*>(_bar)->setValue(static_cast<int>(std::lround(fraction * 1000)));
        _counts->setText(tr("%1 / %2 size groups").arg(progress->done).arg(total));
    }
}

}  // namespace detail

}  // namespace vantorra
