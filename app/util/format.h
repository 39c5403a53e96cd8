#pragma once

#include <QDateTime>
#include <QLocale>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorra {

// The short texts every screen uses for sizes, counts, fractions, durations and dates.
// Sizes use decimal units (1 KB = 1000 bytes). The words in them go through the installed
// translation; without one they are English.
class Format {
public:
    // The locale whose decimal point sizes and counts use and whose month names dates use;
    // English (United States) until set. The window sets it when it runs translated.
    static void setLocale(const QLocale& locale);

    static std::string bytes(std::int64_t n);
    static std::string count(std::int64_t n);
    // 1.0 means 100 %.
    static std::string percent(double fraction);
    static std::string duration(std::chrono::microseconds d);
    // "—" when there is no time; a time later than `now` reads "just now".
    static std::string ago(const std::optional<QDateTime>& time);
    static std::string ago(const std::optional<QDateTime>& time, const QDateTime& now);
    // "d MMM yyyy" in English (United States), e.g. "7 Mar 2025"; a translation may give
    // its own pattern, with the month names of the locale set.
    static std::string date(const QDateTime& time);

    // `value` (not negative) with `digits` digits after the point, rounding the exact
    // binary value with ties away from zero.
    static std::string fixed(double value, int digits);

    // Whether a size on disk is worth showing beside the apparent one: more than 10 % apart.
    static bool differsNotably(std::int64_t apparent, std::int64_t onDisk) {
        const std::int64_t gap = onDisk > apparent ? onDisk - apparent : apparent - onDisk;
        return gap * 10 > apparent;
    }
};

}  // namespace vantorra
