#include "features/app_shell.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/removal_progress.h"
#include "elements/scan_toolbar.h"
#include "elements/vantorra_mark.h"
#include "features/cleanup/cleanup_page.h"
#include "features/history/history_page.h"
#include "features/scan_file_actions.h"
#include "features/settings/settings_page.h"
#include "features/visualize/visualize_page.h"
#include "platform/platform_services.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/system_appearance.h"
#include "util/file_actions.h"
#include "util/guarded_zone.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantorra {

namespace detail {

namespace {

// The credit opens in the default browser; a failure to open is not worth a message.
QCoro::Task<> openCredit() {
    co_await FileActions::openUrl();
}

}  // namespace

QList<NavItem> navItems() {
    // Made on each call: the labels are in the language installed at the time.
    return {
        {IconName::sparkles, QCoreApplication::translate("vantorra::AppShell", "Cleanup")},
        {IconName::dashboard, QCoreApplication::translate("vantorra::AppShell", "Visualize")},
        {IconName::history, QCoreApplication::translate("vantorra::AppShell", "History")},
        {IconName::settings, QCoreApplication::translate("vantorra::AppShell", "Settings")},
    };
}

IconName themeModeIcon(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return IconName::lightMode;
        case ThemeMode::dark:
            return IconName::darkMode;
        case ThemeMode::system:
            break;
    }
    return IconName::autoBrightness;
}

// ---- RailRow

RailRow::RailRow(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

void RailRow::enterEvent(QEnterEvent*) {
    _hover = true;
    update();
}

void RailRow::leaveEvent(QEvent*) {
    _hover = false;
    update();
}

void RailRow::paintHover(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::current().hoverWash);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

void RailRow::paintIconAndLabel(QPainter& p, IconName icon, int iconSize, int inset, int gap,
                                const QColor& color, const QFont& font,
                                const QString& label) const {
    p.drawPixmap(inset, (height() - iconSize) / 2,
                 icons::pixmap(icon, color, iconSize, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(color);
    const int textX = inset + iconSize + gap;
    p.drawText(QRect(textX, 0, width() - textX, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

// ---- RailButton

RailButton::RailButton(const NavItem& item, QWidget* parent)
    : RailRow(parent), _item(item), _fade(new QVariantAnimation(this)) {
    setText(item.label);
    setAccessibleName(item.label);
    _fade->setDuration(tokens::railAnimationMs);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _selection = v.toReal();
        update();
    });
}

QSize RailButton::sizeHint() const {
    return {168, 40};
}

void RailButton::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _fade->stop();
    if (isVisible()) {
        _fade->setStartValue(_selection);
        _fade->setEndValue(selected ? 1.0 : 0.0);
        _fade->start();
    } else {
        _selection = selected ? 1.0 : 0.0;
    }
    update();
}

void RailButton::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered() && _selection < 1) paintHover(p);
    if (_selection > 0) {
        QColor bg = t.railSelected;
        bg.setAlphaF(bg.alphaF() * _selection);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    QFont f = t.font(TextStyle::labelLarge);
    f.setWeight(_selected ? QFont::DemiBold : QFont::Medium);
    paintIconAndLabel(p, _item.icon, 20, 12, 12, mix(t.textMuted, t.accentStrong, _selection), f,
                      _item.label);
}

// ---- RailIconAction

RailIconAction::RailIconAction(QWidget* parent) : RailRow(parent) {}

void RailIconAction::setAction(IconName icon, const QString& label) {
    _icon = icon;
    setText(label);
    setAccessibleName(label);
    update();
}

QSize RailIconAction::sizeHint() const {
    return {168, 36};
}

void RailIconAction::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) paintHover(p);
    QFont f = t.font(TextStyle::bodyMedium);
    f.setWeight(QFont::Medium);
    paintIconAndLabel(p, _icon, 18, 13, 11, t.textMuted, f, text());
}

// ---- RailFooter

const QString& RailFooter::creditUrl() {
    static const QString url = QString::fromLatin1(FileActions::kCreditUrl);
    return url;
}

RailFooter::RailFooter(QWidget* parent) : QWidget(parent) {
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
    auto setCredit = [this] {
        _credit->setText(
            QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                .arg(creditUrl(), AppTheme::current().accentStrong.name(),
                     coreText(FileActions::kCreditText).toHtmlEscaped()));
    };
    setCredit();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _credit, setCredit);
    // Opened by the desktop's default browser, never inside the application.
    connect(_credit, &QLabel::linkActivated, this, [] { GuardedZone::run(openCredit()); });
    refreshVersion();
}

void RailFooter::refreshVersion() {
    std::optional<AppVersionInfo> info;
    if (auto service = PlatformServices::appInfo()) info = service->info();
    _version->setText(info && !info->version.empty()
                          ? QStringLiteral("v") + QString::fromStdString(info->version)
                          : QString());
}

// ---- Rail

Rail::Rail(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("rail"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(tokens::railWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 20, 16, 18);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(new VantorraMark(tokens::markSize, this));
    auto* name = new ElidedLabel(QStringLiteral("Vantorra"), this);
    name->setObjectName(QStringLiteral("railProductName"));
    name->setElideMode(Qt::ElideRight);
    name->setFont(AppTheme::current().font(TextStyle::titleLarge));
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, name,
            [name] { name->setFont(AppTheme::current().font(TextStyle::titleLarge)); });
    header->addWidget(name, 1);
    col->addLayout(header);
    col->addSpacing(32);

    const auto items = navItems();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new RailButton(items[i], this);
        connect(b, &RailButton::clicked, this, [this, i] { Q_EMIT selected(i); });
        _buttons.append(b);
        col->addWidget(b);
        col->addSpacing(4);
    }
    col->addStretch(1);

    _theme = new RailIconAction(this);
    _theme->setObjectName(QStringLiteral("themeSwitch"));
    connect(_theme, &RailIconAction::clicked, this, &Rail::cycleTheme);
    col->addWidget(_theme);
    col->addSpacing(8);
    _footer = new RailFooter(this);
    col->addWidget(_footer);
}

void Rail::setSelectedIndex(int index) {
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == index);
}

void Rail::setThemeMode(ThemeMode mode) {
    _theme->setAction(themeModeIcon(mode), tr("Theme · %1").arg(coreText(themeModeLabel(mode))));
}

}  // namespace detail

// ---- AppShell

AppShell::AppShell(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new detail::Rail(this);
    row->addWidget(_rail);
    auto* line = new QFrame(this);
    line->setProperty("role", QStringLiteral("vline"));
    line->setFixedWidth(1);
    row->addWidget(line);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentColumn"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _toolbar = new ScanToolbar(state, content);
    col->addWidget(_toolbar);
    _removal = new RemovalProgressStrip(state, content);
    col->addWidget(_removal);
    _pages = new QStackedWidget(content);
    _pages->setObjectName(QStringLiteral("pageArea"));
    _pages->addWidget(new CleanupPage(state));
    _pages->addWidget(new VisualizePage(state));
    _pages->addWidget(new HistoryPage(state));
    _pages->addWidget(new SettingsPage(state));
    col->addWidget(_pages, 1);
    row->addWidget(content, 1);
    _fileActions = new ScanFileActions(state, this);

    connect(_rail, &detail::Rail::selected, this, [this](int index) { _state.setNav(index); });
    connect(_rail, &detail::Rail::cycleTheme, this, [this] { _state.cycleTheme(); });
    connect(&_state, &AppState::changed, this, &AppShell::sync);
    sync();
}

void AppShell::sync() {
    const int index = qBound(0, _state.navIndex(), 3);
    _rail->setSelectedIndex(index);
    _rail->setThemeMode(_state.themeMode());
    _toolbar->setVisible(index == 0 || index == 1);
    _pages->setCurrentIndex(index);
}

// ---- VantorraApp

VantorraApp::VantorraApp(AppState& state, SystemAppearance* appearance, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _appearance(appearance ? appearance : new SystemAppearance(this)) {
    setWindowTitle(QStringLiteral("Vantorra"));
    // The theme goes on before the first screen is built, so nothing starts in the wrong colours.
    _applyTheme(false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _shell = new AppShell(state, this);
    col->addWidget(_shell);
    connect(&_state, &AppState::changed, this, [this] { _applyTheme(true); });
    connect(_appearance, &SystemAppearance::changed, this, [this] { _applyTheme(true); });
}

void VantorraApp::_applyTheme(bool animate) {
    const ThemeMode mode = _state.themeMode();
    const bool dark =
        mode == ThemeMode::dark || (mode == ThemeMode::system && _appearance->prefersDark());
    if (_applied && dark == _dark) return;
    QWidget* top = window();
    // Cross-fade: a picture of the old look fades out over the new one.
    if (animate && _applied && top->isVisible()) {
        auto* veil = new QLabel(top);
        veil->setPixmap(top->grab());
        veil->setGeometry(top->rect());
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fade = new QGraphicsOpacityEffect(veil);
        veil->setGraphicsEffect(fade);
        veil->show();
        veil->raise();
        auto* anim = new QPropertyAnimation(fade, "opacity", veil);
        anim->setDuration(tokens::themeAnimationMs);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        connect(anim, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
        anim->start();
    }
    _dark = dark;
    _applied = true;
    AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
}

}  // namespace vantorra
