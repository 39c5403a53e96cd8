/*
 * Makes a light-or-dark guess from the application palette, then on Linux lets the desktop portal
 * correct it. The guess is kept twice, as the current answer and as the fallback for a portal that
 * states no preference. `_watch` subscribes to changes and sends one asynchronous read; the signal
 * and the reply both unwrap their value and pass it to `setColorScheme`, which goes through
 * `_set`, where `changed` is emitted.
 */
#include "theme/system_appearance.h"

#include <QGuiApplication>
#include <QPalette>

#if defined(Q_OS_LINUX)
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace vantorra {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kPortalInterface = "org.freedesktop.portal.Settings";
const char* const kNamespace = "org.freedesktop.appearance";
const char* const kKey = "color-scheme";

bool paletteLooksDark() {
    // Without a QGuiApplication there is no palette to judge by, so the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QPalette p = QGuiApplication::palette();
    // A window darker than its text means a dark theme; equal lightness counts as light.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

#if defined(Q_OS_LINUX)
// The portal wraps the value in one or two variants depending on its version.
bool unwrapUint(QVariant v, uint* out) {
    // Each pass peels one wrapper, so a 1 inside two variants takes two passes and is converted in
    // the third. The limit ends the loop on deeper nesting, which is reported as failure.
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) {
            v = qvariant_cast<QDBusVariant>(v).variant();
            continue;
        }
        if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto arg = qvariant_cast<QDBusArgument>(v);
            if (arg.currentType() == QDBusArgument::VariantType) {
                QDBusVariant inner;
                arg >> inner;
                v = inner.variant();
                continue;
            }
            return false;
        }
        bool ok = false;
        const uint value = v.toUInt(&ok);
        // `out` is written only on success, so a failed conversion leaves the caller's value
        // alone.
        if (ok) *out = value;
        return ok;
    }
    return false;
}

// Receives the portal's SettingChanged signal (the D-Bus connect API needs a slot).
class PortalListener : public QObject {
    Q_OBJECT
public:
    // Being a child of its owner, the listener is destroyed with it.
    explicit PortalListener(SystemAppearance* owner) : QObject(owner), _owner(owner) {}
public Q_SLOTS:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        uint scheme = 0;
        // The signal covers other settings too, so namespace and key are checked before the value
        // is unwrapped.
        if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey) &&
            unwrapUint(value.variant(), &scheme)) {
            _owner->setColorScheme(scheme);
        }
    }

private:
    SystemAppearance* _owner;
};
#endif

}  // namespace

SystemAppearance::SystemAppearance(QObject* parent) : QObject(parent) {
    // Set directly and not through `_set`, so construction emits no signal for the guess.
    _fallback = paletteLooksDark();
    _dark = _fallback;
#if defined(Q_OS_LINUX)
    _watch(QDBusConnection::sessionBus());
#endif
}

#if defined(Q_OS_LINUX)
SystemAppearance::SystemAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    _fallback = paletteLooksDark();
    _dark = _fallback;
    _watch(bus);
}

void SystemAppearance::_watch(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    auto* listener = new PortalListener(this);
    // Subscribed before the read is sent, so a change between the two is not missed. The copy
    // refers to the same connection and is needed because `connect` is not const.
    QDBusConnection(bus).connect(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kPortalInterface), QStringLiteral("SettingChanged"), listener,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Asked asynchronously: a missing or slow portal must never hold up the window.
    QDBusMessage read = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kPortalInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        uint scheme = 0;
        // An error, a timeout after 3000 ms or an empty reply leaves the palette's answer in
        // place.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            unwrapUint(reply.arguments().constFirst(), &scheme)) {
            setColorScheme(scheme);
        }
    });
}
#endif

bool SystemAppearance::darkFromColorScheme(uint value, bool fallback) {
    if (value == 1) return true;
    if (value == 2) return false;
    return fallback;
}

void SystemAppearance::setColorScheme(uint value) {
    _portalAnswered = true;
    _set(darkFromColorScheme(value, _fallback));
}

void SystemAppearance::_set(bool dark) {
    // A repeated reading, or a first one that agrees with the palette, emits nothing.
    if (dark == _dark) return;
    _dark = dark;
    Q_EMIT changed(dark);
}

}  // namespace vantorra

#if defined(Q_OS_LINUX)
#include "system_appearance.moc"
#endif
