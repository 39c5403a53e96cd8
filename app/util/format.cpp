/*
 * Turns numbers, durations and times into short display texts. Sizes and counts are scaled first,
 * rounded by `fixed`, which always writes a '.', and then given the locale's decimal point by
 * `localized`. Wording is looked up through Qt's translations at each call, while the locale is
 * one shared object that `setLocale` replaces, so a change shows in later calls only.
 */
#include "util/format.h"

#include <QCoreApplication>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vantorra {

namespace {

// Must equal the context named in the QT_TRANSLATE_NOOP markers below, or `withNumber` finds no
// translation for the marked texts.
constexpr const char* kContext = "vantorra::Format";

QLocale& formatLocale() {
    static QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// `text` with the locale's decimal point in place of '.'.
std::string localized(std::string text) {
    const QString point = formatLocale().decimalPoint();
    if (point == QLatin1String(".")) return text;
    const std::string replacement = point.toStdString();
    // Only the first point is replaced, which suffices because `fixed` writes at most one and no
    // grouping.
    const std::size_t at = text.find('.');
    if (at != std::string::npos) text.replace(at, 1, replacement);
    return text;
}

std::string withNumber(const char* text, std::int64_t n) {
    return QCoreApplication::translate(kContext, text).arg(n).toStdString();
}

}  // namespace

void Format::setLocale(const QLocale& locale) {
    formatLocale() = locale;
}

std::string Format::fixed(double value, int digits) {
    if (!std::isfinite(value)) return "0";
    // The sign is set aside so that rounding works on the magnitude, away from zero on both sides.
    const bool negative = std::signbit(value);
    value = std::fabs(value);
    // glibc prints the exact decimal expansion of a double, so rounding that text by hand
    // rounds the exact value; printf's own rounding would send ties to even.
    const int len = std::snprintf(nullptr, 0, "%.*f", digits + 60, value);
    if (len <= 0) return "0";
    std::vector<char> buf(static_cast<std::size_t>(len) + 1);
    std::snprintf(buf.data(), buf.size(), "%.*f", digits + 60, value);
    std::string text(buf.data(), static_cast<std::size_t>(len));
    const std::size_t point = text.find('.');
    const std::size_t keep = digits > 0 ? point + 1 + static_cast<std::size_t>(digits) : point;
    // The first dropped digit decides; with no decimals kept it lies just past the point. For 2.5
    // and 0 digits the text kept is "2", the next digit is '5' and the result is "3".
    const char next = text[digits > 0 ? keep : point + 1];
    std::string out = text.substr(0, keep);
    if (next >= '5') {
        // Carries leftwards past the point: 9.96 with one digit keeps "9.9", both nines become
        // zeros, and the inserted 1 gives "10.0".
        int i = static_cast<int>(out.size()) - 1;
        for (; i >= 0; --i) {
            if (out[i] == '.') continue;
            if (out[i] == '9') {
                out[i] = '0';
            } else {
                ++out[i];
                break;
            }
        }
        if (i < 0) out.insert(out.begin(), '1');
    }
    // A value that rounds to nothing loses its minus sign: -0.04 with one digit is "0.0".
    bool zero = true;
    for (char c : out)
        if (c != '0' && c != '.') zero = false;
    if (negative && !zero) out.insert(out.begin(), '-');
    return out;
}

std::string Format::bytes(std::int64_t n) {
    if (n < 1) return "0 B";
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double v = static_cast<double>(n);
    int u = 0;
    while (v >= 1000 && u < 5) {
        v = v / 1000;
        ++u;
    }
    // Bytes and KB are whole; from MB up, one decimal appears below 100, so 1,500,000 gives "1.5
    // MB". The unit is settled before rounding, so 999,999 reads "1000 KB".
    const int digits = (u >= 2 && v < 100) ? 1 : 0;
    return localized(fixed(v, digits)) + " " + units[u];
}

std::string Format::count(std::int64_t n) {
    if (n < 1000) return std::to_string(n);
    if (n < 1000000) return localized(fixed(static_cast<double>(n) / 1000, 1)) + "k";
    return localized(fixed(static_cast<double>(n) / 1000000, 1)) + "M";
}

std::string Format::percent(double fraction) {
    const double v = fraction * 100;
    // Checked before the cast, which is undefined for NaN and infinities.
    if (!std::isfinite(v)) return "0%";
    return std::to_string(static_cast<long long>(std::round(v))) + "%";
}

std::string Format::duration(std::chrono::microseconds d) {
    // The cast drops part seconds, so 59.9 s reads "59s"; 125 s reads "2m 5s".
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (s < 60) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1s"), s);
    return QCoreApplication::translate("vantorra::Format", "%1m %2s")
        .arg(static_cast<qint64>(s / 60))
        .arg(static_cast<qint64>(s % 60))
        .toStdString();
}

std::string Format::ago(const std::optional<QDateTime>& time) {
    return ago(time, QDateTime::currentDateTime());
}

std::string Format::ago(const std::optional<QDateTime>& time, const QDateTime& now) {
    if (!time || !time->isValid()) return "—";
    const std::int64_t diffMs = time->msecsTo(now);
    const std::int64_t days = diffMs / 86400000;
    const std::int64_t hours = diffMs / 3600000;
    const std::int64_t minutes = diffMs / 60000;
    // Tested from the largest unit down, with strict limits: 400 days read "1y ago", 365 days
    // "12mo ago" and 30 days "30d ago".
    if (days > 365) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1y ago"), days / 365);
    if (days > 30) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1mo ago"), days / 30);
    if (days >= 1) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1d ago"), days);
    if (hours >= 1) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1h ago"), hours);
    if (minutes >= 1) return withNumber(QT_TRANSLATE_NOOP("vantorra::Format", "%1m ago"), minutes);
    return QCoreApplication::translate("vantorra::Format", "just now").toStdString();
}

std::string Format::date(const QDateTime& time) {
    return formatLocale()
        .toString(time, QCoreApplication::translate("vantorra::Format", "d MMM yyyy"))
        .toStdString();
}

}  // namespace vantorra
