#pragma once

#include <QDateTime>
#include <chrono>
#include <ctime>
#include <string>

// The timestamp forms the application writes. Stored files and file names carry them, so each
// form is fixed; all are local time.
namespace vantorra::timestamps {

// "2024-05-07T09:30:15.123", with three more digits when the microseconds are not a whole
// millisecond: log lines, API call logs, the quarantine manifest and journal.
std::string iso(std::chrono::system_clock::time_point time);
// The same for a QDateTime (milliseconds) plus `microseconds` (0 to 999) below them.
std::string iso(const QDateTime& time, int microseconds = 0);
// The current time in that form, with microseconds.
std::string isoNow();
// Reads an ISO 8601 date-time; local time when it carries no zone. Invalid on failure.
QDateTime parseIso(const std::string& text);

// "20240507-093015": quarantine batch ids and diagnostics bundle names.
std::string compact(const QDateTime& time);
// "20240507-093015-123": API call log file names.
std::string compactMs(std::chrono::system_clock::time_point time);

// "2024-05-07T09:30:15": the DeletionDate of a freedesktop Trash info file.
std::string trashDeletionDate(std::time_t time);

}  // namespace vantorra::timestamps
