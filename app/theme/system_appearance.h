#pragma once

#include <QObject>
#include <QString>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

namespace vantorra {

// The desktop's light/dark preference, followed live. On Linux it is the desktop portal's
// "org.freedesktop.appearance" "color-scheme" setting (Qt 6.4 has no colour-scheme hint);
// elsewhere, and when no portal answers, the platform palette's brightness at start-up.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(QObject* parent = nullptr);
#if defined(Q_OS_LINUX)
    // Reads the portal on `bus` (tests hand in a private bus).
    SystemAppearance(const QDBusConnection& bus, QObject* parent);
#endif

    bool prefersDark() const {
        return _dark;
    }
    // True once the portal has answered (false while it is unknown or absent).
    bool portalAnswered() const {
        return _portalAnswered;
    }

    // Portal values: 0 no preference, 1 prefer dark, 2 prefer light.
    static bool darkFromColorScheme(uint value, bool fallback);

Q_SIGNALS:
    void changed(bool dark);

public:
    // Applies one portal reading; used by the D-Bus watcher.
    void setColorScheme(uint value);

private:
    void _set(bool dark);
#if defined(Q_OS_LINUX)
    void _watch(const QDBusConnection& bus);
#endif

    bool _fallback = false;
    bool _dark = false;
    bool _portalAnswered = false;
};

}  // namespace vantorra
