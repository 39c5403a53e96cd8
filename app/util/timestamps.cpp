/*
 * Turns points in time into local-time text, and ISO text back into a QDateTime. isoNow and the
 * QDateTime form of iso both pass through the time_point form, which splits and prints the value;
 * the compact and trash forms format on their own. No state is kept between calls.
 */
#include "util/timestamps.h"

#include <cstdio>

namespace vantorra::timestamps {

std::string iso(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
    auto secs = us / 1000000;
    auto frac = us % 1000000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1 µs
    // gives secs 0 and frac -1, which becomes secs -1 and frac 999999.
    if (frac < 0) {
        frac += 1000000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(frac / 1000));
    std::string out = buf;
    // A frac of 123456 has printed .123 so far and gains 456 here; 123000 stays at .123.
    if (frac % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(frac % 1000));
        out += buf;
    }
    return out;
}

std::string iso(const QDateTime& time, int microseconds) {
    using namespace std::chrono;
    // The remainder keeps the addition below one millisecond: 1234 adds 234.
    return iso(system_clock::time_point(milliseconds(time.toMSecsSinceEpoch()) +
                                        std::chrono::microseconds(microseconds % 1000)));
}

std::string isoNow() {
    return iso(std::chrono::system_clock::now());
}

QDateTime parseIso(const std::string& text) {
    QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!t.isValid()) return {};
    return t.timeSpec() == Qt::LocalTime ? t : t.toLocalTime();
}

std::string compact(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    return std::to_string(local.date().year()) +
           local.toString(QStringLiteral("MMdd-HHmmss")).toStdString();
}

std::string compactMs(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        duration_cast<milliseconds>(time.time_since_epoch()).count());
    return std::to_string(local.date().year()) +
           local.toString(QStringLiteral("MMdd-HHmmss-zzz")).toStdString();
}

std::string trashDeletionDate(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

}  // namespace vantorra::timestamps
