/*
 * Keeps byte-string preferences in QSettings, whose text values cannot carry arbitrary bytes.
 * Valid UTF-8 is stored as plain text and anything else as marked base64; reading looks for the
 * marker to tell the two forms apart. Failures of the store surface as std::runtime_error.
 */
#include "platform/preferences_store.h"

#include "util/text_util.h"

#include <QSettings>
#include <stdexcept>

namespace vantorra {
namespace {

// Values that are not UTF-8 (a Linux path may be any bytes) are kept as base64 behind a
// marker that starts with a Unicode noncharacter, which no chosen folder name begins with.
const QString kBytesMarker = QStringLiteral(
    "\uFFFF"
    "bytes:");

}  // namespace

QSettingsPreferencesStore::QSettingsPreferencesStore()
    : _settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Vantorra"),
                                            QStringLiteral("Vantorra"))) {}

QSettingsPreferencesStore::QSettingsPreferencesStore(const QString& iniFile)
    : _settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
QSettingsPreferencesStore::~QSettingsPreferencesStore() = default;

std::optional<std::string> QSettingsPreferencesStore::getString(const std::string& key) {
    if (_settings->status() == QSettings::AccessError)
        throw std::runtime_error("preferences cannot be read");
    const QVariant v = _settings->value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    if (!v.canConvert<QString>()) throw std::runtime_error("preference is not text");
    const QString text = v.toString();
    // The marker is cut off before decoding: the single byte 0xFF is stored as the marker plus
    // "/w==" and comes back as that one byte.
    if (text.startsWith(kBytesMarker))
        return QByteArray::fromBase64(text.mid(kBytesMarker.size()).toLatin1()).toStdString();
    return text.toStdString();
}

void QSettingsPreferencesStore::setString(const std::string& key, const std::string& value) {
    const QString k = QString::fromStdString(key);
    if (isValidUtf8(value))
        _settings->setValue(k, QString::fromStdString(value));
    else
        _settings->setValue(
            k, kBytesMarker + QString::fromLatin1(
                                  QByteArray(value.data(), qsizetype(value.size())).toBase64()));
    // setValue may only change the copy in memory; sync writes it out, so the status checked next
    // covers this write.
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        throw std::runtime_error("preferences could not be written");
}

}  // namespace vantorra
