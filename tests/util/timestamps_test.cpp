/*
 * Pins the exact text the timestamp formatters produce and the times parseIso reads back. Expected
 * strings are in local time, so inputs are built from local calendar fields instead of fixed epoch
 * counts, which would tie the results to one time zone. Clock inputs start from localBase, and
 * most others are QDateTime values.
 */
#include "util/timestamps.h"

#include <gtest/gtest.h>

namespace ts = vantorra::timestamps;
using namespace std::chrono;

namespace {

// 2025-03-07 14:05:09 local time.
system_clock::time_point localBase() {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    // Lets mktime work out daylight saving; the zero left by tm{} would assert standard time.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

// Stored files and file names carry these forms; none may change.
TEST(Timestamps, IsoFromAClock) {
    const auto base = localBase();
    // Whole milliseconds print three digits, anything finer six: 123000 gives .123, but 1 gives
    // .000001.
    const std::pair<microseconds, const char*> cases[] = {
        {microseconds(0), "2025-03-07T14:05:09.000"},
        {microseconds(123000), "2025-03-07T14:05:09.123"},
        {microseconds(123456), "2025-03-07T14:05:09.123456"},
        {microseconds(1), "2025-03-07T14:05:09.000001"},
    };
    for (const auto& [offset, want] : cases) EXPECT_EQ(ts::iso(base + offset), want);
    // The live clock may land on a whole millisecond, so both lengths are valid: 19 characters
    // plus a dot and 3 or 6 digits.
    const std::string now = ts::isoNow();
    EXPECT_TRUE(now.size() == 23 || now.size() == 26) << now;
}

TEST(Timestamps, IsoFromADateTimeAndBack) {
    const QDateTime t(QDate(2024, 5, 7), QTime(9, 3, 5, 42));
    EXPECT_EQ(ts::iso(t), "2024-05-07T09:03:05.042");
    EXPECT_EQ(ts::iso(t, 7), "2024-05-07T09:03:05.042007");
    EXPECT_EQ(ts::iso(t.toUTC()), "2024-05-07T09:03:05.042");  // always written as local time
    EXPECT_EQ(ts::parseIso("2024-05-07T09:03:05.042"), t);
    // QDateTime holds milliseconds, so the trailing 007 is dropped.
    EXPECT_EQ(ts::parseIso("2024-05-07T09:03:05.042007"), t);
    EXPECT_EQ(ts::parseIso("2024-05-07T09:03:05.042Z"),
              QDateTime(QDate(2024, 5, 7), QTime(9, 3, 5, 42), Qt::UTC).toLocalTime());
    EXPECT_FALSE(ts::parseIso("yesterday").isValid());
    EXPECT_FALSE(ts::parseIso("2024-13-07T09:03:05").isValid());
}

TEST(Timestamps, CompactForms) {
    EXPECT_EQ(ts::compact(QDateTime(QDate(2024, 5, 7), QTime(9, 3, 5, 42))), "20240507-090305");
    EXPECT_EQ(ts::compact(QDateTime(QDate(2025, 3, 7), QTime(4, 5, 9))), "20250307-040509");
    EXPECT_EQ(ts::compactMs(localBase() + milliseconds(7)), "20250307-140509-007");
    EXPECT_EQ(ts::trashDeletionDate(system_clock::to_time_t(localBase())), "2025-03-07T14:05:09");
}
