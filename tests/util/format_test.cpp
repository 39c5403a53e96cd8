/*
 * Pins the exact strings that Format produces for byte sizes, counts, percentages, durations, ages
 * and dates. Cases cluster around the points where a unit or the number of decimals changes, since
 * rounding and truncation show there. Expected values are literal text, so a change in wording,
 * spacing or rounding fails here.
 */
#include "util/format.h"

#include <gtest/gtest.h>

#include <limits>

using vantorra::Format;

TEST(Format, Bytes) {
    // The unit and the decimals are chosen before rounding, so a value just under a limit keeps
    // its smaller unit: 999500 is below 1000000 and rounds to "1000 KB", and 99950000 keeps its
    // decimal as "100.0 MB".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1, "1 B"},
        {999, "999 B"},
        {1000, "1 KB"},
        {1500, "2 KB"},
        {2500, "3 KB"},  // ties away from zero, not to even
        {999499, "999 KB"},
        {999500, "1000 KB"},
        {1234567, "1.2 MB"},
        {1250000, "1.3 MB"},
        {99949999, "99.9 MB"},
        {99950000, "100.0 MB"},
        {123456789, "123 MB"},
        {1000000000, "1.0 GB"},
        {21474836480, "21.5 GB"},
        {5000000000000000000, "5000 PB"},
        {std::numeric_limits<std::int64_t>::max(), "9223 PB"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(Format::bytes(n), want) << n;
}

TEST(Format, CountPercentDuration) {
    EXPECT_EQ(Format::count(0), "0");
    EXPECT_EQ(Format::count(999), "999");
    EXPECT_EQ(Format::count(1000), "1.0k");
    EXPECT_EQ(Format::count(1250), "1.3k");
    EXPECT_EQ(Format::count(999999), "1000.0k");
    EXPECT_EQ(Format::count(1000000), "1.0M");
    EXPECT_EQ(Format::count(2500000), "2.5M");

    EXPECT_EQ(Format::percent(0.5), "50%");
    EXPECT_EQ(Format::percent(0.004), "0%");
    EXPECT_EQ(Format::percent(0.005), "1%");
    EXPECT_EQ(Format::percent(1.0), "100%");

    using namespace std::chrono;
    // Durations truncate where percentages round: 59.9 s stays "59s". Minutes are the largest
    // unit, so two hours read "120m 0s".
    EXPECT_EQ(Format::duration(microseconds(59900000)), "59s");
    EXPECT_EQ(Format::duration(seconds(0)), "0s");
    EXPECT_EQ(Format::duration(seconds(60)), "1m 0s");
    EXPECT_EQ(Format::duration(seconds(75)), "1m 15s");
    EXPECT_EQ(Format::duration(hours(2)), "120m 0s");
}

TEST(Format, Ago) {
    const QDateTime now(QDate(2025, 3, 7), QTime(14, 5, 9));
    const auto back = [&](qint64 secs) { return std::optional<QDateTime>(now.addSecs(-secs)); };
    const qint64 day = 86400;
    EXPECT_EQ(Format::ago(std::nullopt, now), "—");
    EXPECT_EQ(Format::ago(std::nullopt), "—");
    EXPECT_EQ(Format::ago(back(0), now), "just now");
    EXPECT_EQ(Format::ago(back(59), now), "just now");
    EXPECT_EQ(Format::ago(back(60), now), "1m ago");
    EXPECT_EQ(Format::ago(back(90 * 60), now), "1h ago");
    EXPECT_EQ(Format::ago(back(day - 1), now), "23h ago");
    EXPECT_EQ(Format::ago(back(day), now), "1d ago");
    EXPECT_EQ(Format::ago(back(30 * day), now), "30d ago");
    EXPECT_EQ(Format::ago(back(31 * day), now), "1mo ago");
    // Months are 30 whole days and years 365, both cut down: 365 / 30 gives 12 months, and 1000 /
    // 365 gives 2 years. Years start only past day 365.
    EXPECT_EQ(Format::ago(back(365 * day), now), "12mo ago");
    EXPECT_EQ(Format::ago(back(366 * day), now), "1y ago");
    EXPECT_EQ(Format::ago(back(1000 * day), now), "2y ago");
    EXPECT_EQ(Format::ago(back(-3600), now), "just now");
}

TEST(Format, DateIsEnglishUnitedStates) {
    // A German default would show if the date followed the process-wide locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::date(QDateTime(QDate(2025, 3, 7), QTime(23, 59))), "7 Mar 2025");
    EXPECT_EQ(Format::date(QDateTime(QDate(1999, 12, 31), QTime(0, 0))), "31 Dec 1999");
    EXPECT_EQ(Format::date(QDateTime(QDate(2026, 5, 1), QTime(12, 0))), "1 May 2026");
    QLocale::setDefault(QLocale::c());
}
