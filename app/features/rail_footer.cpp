/*
 * Shows the tagline, the version and a credit link at the foot of the rail. The version is read
 * from the app info service during construction and again on each refreshVersion() call. The
 * credit is rich text that is rebuilt when the theme changes, and clicking it starts a detached
 * task that opens the link.
 */
#include "features/rail_footer.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "platform/app_info.h"
#include "theme/app_theme.h"
#include "util/file_actions.h"
#include "util/guarded_zone.h"

#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QVBoxLayout>

namespace vantorra {

namespace {

// The credit opens in the default browser; a failure to open is not worth a message.
QCoro::Task<> openCredit() {
    co_await FileActions::openUrl();
}

}  // namespace

namespace detail {

const QString& RailFooter::creditUrl() {
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned.
    static const QString url = QString::fromLatin1(FileActions::kCreditUrl);
    return url;
}

RailFooter::RailFooter(std::shared_ptr<AppInfoService> appInfo, QWidget* parent)
    : QWidget(parent), _appInfo(std::move(appInfo)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 0, 12, 0);
    col->setSpacing(0);
    _tagline =
        ui::label(tr("Reclaim your disk.\nSafely."), TextStyle::labelMedium, Tone::secondary, this);
    _tagline->setObjectName(QStringLiteral("railTagline"));
    col->addWidget(_tagline);
    col->addSpacing(12);
    _version = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    _version->setObjectName(QStringLiteral("railVersion"));
    col->addWidget(_version);
    col->addSpacing(2);
    _credit = ui::label(QString(), TextStyle::bodySmall, Tone::muted, this);
    _credit->setObjectName(QStringLiteral("railCredit"));
    _credit->setTextFormat(Qt::RichText);
    _credit->setCursor(Qt::PointingHandCursor);
    _credit->setWordWrap(true);
    col->addWidget(_credit);
    // The link colour is written into the HTML, so a new theme needs the whole text again. The
    // three values go in through one arg() call, so a percent sequence inside one is not taken for
    // a placeholder. The credit text is escaped to keep its characters from being read as markup.
    auto setCredit = [this] {
        _credit->setText(
            QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                .arg(creditUrl(), AppTheme::current().accentStrong.name(),
                     coreText(FileActions::kCreditText).toHtmlEscaped()));
    };
    setCredit();
    // The handler uses this footer but is tied to _credit, a child of the footer, so the
    // connection ends when the label goes.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _credit, setCredit);
    // Opened by the desktop's default browser, never inside the application.
    connect(_credit, &QLabel::linkActivated, this, [] { detach(openCredit(), "open credit"); });
    // Needs _version, so it comes after the labels are made.
    refreshVersion();
}

void RailFooter::refreshVersion() {
    std::optional<AppVersionInfo> info;
    if (_appInfo) info = _appInfo->info();
    // No service, no info and an empty version all give an empty label, never a lone "v". A
    // version of "1.4.0" is shown as "v1.4.0".
    _version->setText(info && !info->version.empty()
                          ? QStringLiteral("v") + QString::fromStdString(info->version)
                          : QString());
}

}  // namespace detail

}  // namespace vantorra
