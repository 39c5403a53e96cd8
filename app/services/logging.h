#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vantorra {

// Append-only application log under ~/.vantorra/logs. Writes are dropped silently
// before bootstrap() and on any thread other than the interface thread. Every line is handed to
// the system as it is written; the file is forced to the disk at most once a second (a burst of
// entries must not stall the window), and when the log ends or the program crashes.
class Log {
public:
    ~Log();
    static constexpr const char* fileName = "vantorra.log";
    static constexpr std::int64_t maxBytes = 524288;

    // Builds the process-wide instance (replacing an earlier one) and returns it.
    // Creates nothing on disk.
    static Log& bootstrap();
    // The process-wide instance, or nullptr before bootstrap().
    static Log* instance();
    // Empties the slot again; later writes are dropped.
    static void shutdown();

    static void event(const std::string& message);
    static void warn(const std::string& message);
    // Writes "{message} :: {error}"; with a stack, a second ERROR entry of its first frames.
    static void err(const std::string& message, const std::string& error,
                    const std::optional<std::string>& stack = std::nullopt);
    static void err(const std::string& message, const std::exception& error,
                    const std::optional<std::string>& stack = std::nullopt);

    const std::string& logDir() const { return _logDir; }
    const std::string& logFile() const { return _logFile; }
    const std::string& rotatedFile() const { return _rotatedFile; }

    // Previous generation followed by the current file; empty when neither exists.
    std::string readAll() const;

private:
    // The first 6 lines of a stack text joined with " | ".
    static std::string _firstFrames(const std::string& stack);

    Log();
    static bool _writable();
    void _write(const char* level, const std::string& message);
    void _rotateIfNeeded(const std::string& file);
    // Forces the file to the disk now, or once a second has passed since the last time.
    void _syncSoon();
    void _syncNow();
    static void _deferredSync();

    std::string _logDir;
    std::string _logFile;
    std::string _rotatedFile;
    bool _dirty = false;  // lines written since the last sync
    bool _syncScheduled = false;
    std::optional<std::chrono::steady_clock::time_point> _lastSync;
};

}  // namespace vantorra
