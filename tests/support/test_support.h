#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorra::test {

// A real temporary folder, removed at the end of the test.
class TempTree {
public:
    TempTree();
    ~TempTree();  // also removes names QDir cannot (bytes that are not UTF-8)
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& rel) const { return _path + "/" + rel; }
    // Creates a regular file (and its parents) holding `content`.
    std::string file(const std::string& rel, const std::string& content = {}) const;
    std::string dir(const std::string& rel) const;
    std::string symlink(const std::string& rel, const std::string& target) const;

private:
    QTemporaryDir _dir;
    std::string _path;
};

// Sets environment variables for its lifetime, then puts back what was there before (unset
// when it was unset), the last change first.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const std::string& value) { set(name, value); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void set(const char* name, const std::string& value);
    void unset(const char* name);

private:
    void _save(const char* name);
    std::vector<std::pair<const char*, std::optional<QByteArray>>> _saved;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string readAll(const std::string& path);

// Spins the event loop until `done` holds or the timeout passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a real child process without a shell.
ProcessResult runProcess(const QString& program, const QStringList& args,
                         const QStringList& extraEnv = {}, int timeoutMs = 120000);

// Copies `program` and the libraries it loads from outside the system folders into `destDir`
// (made 0755), so a user who cannot read the build tree (a 0700 home) can still run it. Run
// the copy with `LD_LIBRARY_PATH=destDir`. Returns the copy's path, or empty on failure.
QString copyRunnable(const QString& program, const std::string& destDir);

}  // namespace vantorra::test
