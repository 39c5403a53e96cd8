/*
 * Gives tests scratch files, temporary environment changes, an event-loop wait and real child
 * processes. TempTree puts entries below one fresh folder and returns their full paths, while
 * ScopedEnv records a variable's old state before changing it and works back through that record
 * when destroyed. copyRunnable builds on runProcess, whose captured output tells it which
 * libraries to copy. TempTree throws when it gets no folder, but the two process helpers report
 * failure through their return values.
 */
#include "support/test_support.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorra::test {

// `_dir` is declared before `_path`, so the folder exists by the time its path is copied here.
TempTree::TempTree() : _path(_dir.path().toStdString()) {
    if (!_dir.isValid()) throw std::runtime_error("no temporary folder");
}

// Runs before the destructor of `_dir`, which then finds the folder already gone. A failed removal
// lands in `ec` instead of being thrown from a destructor.
TempTree::~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

std::string TempTree::file(const std::string& rel, const std::string& content) const {
    std::string p = _path + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    // Binary mode and a write by length keep NUL bytes and line endings in `content` as they are.
    out << content;
    return p;
}

std::string TempTree::dir(const std::string& rel) const {
    std::string p = _path + "/" + rel;
    std::filesystem::create_directories(p);
    return p;
}

std::string TempTree::symlink(const std::string& rel, const std::string& target) const {
    std::string p = _path + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
}

// Order matters when one name was changed twice: with X at "a", then set to "b" and "c", the
// record holds "a", "b". Going backwards puts back "b" and then "a"; going forwards would leave
// "b".
ScopedEnv::~ScopedEnv() {
    // The last change first.
    for (std::size_t i = _saved.size(); i-- > 0;) {
        const auto& [name, value] = _saved[i];
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

// An empty optional means the variable was not set, which differs from set but empty. The name is
// kept as a pointer, so it must outlive this object, as a string literal does.
void ScopedEnv::_save(const char* name) {
    _saved.emplace_back(
        name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

void ScopedEnv::set(const char* name, const std::string& value) {
    _save(name);
    qputenv(name, QByteArray::fromStdString(value));
}

void ScopedEnv::unset(const char* name) {
    _save(name);
    qunsetenv(name);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // Wakes the blocking wait below every few milliseconds, for conditions that other threads
    // change without posting an event; the wait itself leaves the cores to the work.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        // Tested after `done()` has failed, so a condition that comes true during the last wait
        // still counts as success.
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

ProcessResult runProcess(const QString& program, const QStringList& args,
                         const QStringList& extraEnv, int timeoutMs) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& kv : extraEnv) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        const auto i = kv.indexOf('=');
        env.insert(kv.left(i), kv.mid(i + 1));
    }
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    // A program that cannot be started gives the default result: exit code -1 and no output.
    if (!p.waitForStarted(10000)) return r;
    // Ends the child's standard input, so a child that reads it sees the end of the file instead
    // of waiting.
    p.closeWriteChannel();
    p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

QString copyRunnable(const QString& program, const std::string& destDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(destDir, ec);
    if (ec || ::chmod(destDir.c_str(), 0755) != 0) return {};
    // Flattens the source path to its file name inside `destDir`. The mode is set afterwards
    // because copy_file carries over the source's permissions, which may shut other users out.
    const auto copyOne = [&](const std::string& from) {
        const std::string to = destDir + "/" + fs::path(from).filename().string();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return !ec && ::chmod(to.c_str(), 0755) == 0;
    };
    const std::string self = program.toStdString();
    if (!copyOne(self)) return {};
    // "name => /path (0x...)": copy what does not come from the system's library folders.
    const auto deps = runProcess(QStringLiteral("ldd"), {program});
    if (deps.exitCode != 0) return {};
    for (const auto& line : QString::fromStdString(deps.out).split('\n')) {
        // Skips lines without a resolved path, such as the kernel's virtual library or "=> not
        // found".
        const auto arrow = line.indexOf(QStringLiteral("=> /"));
        if (arrow < 0) continue;
        // Steps over "=> " but keeps the slash: "libq.so.1 => /opt/q/libq.so.1 (0x7f)" becomes
        // "/opt/q/libq.so.1" once the address is cut off.
        QString lib = line.mid(arrow + 3);
        lib = lib.left(lib.indexOf(QStringLiteral(" (")));
        // As plain prefixes these also cover /lib64 and /usr/lib64.
        if (lib.startsWith(QStringLiteral("/lib")) || lib.startsWith(QStringLiteral("/usr/lib")))
            continue;
        if (!copyOne(fs::canonical(lib.toStdString(), ec).string())) return {};
        // The loader asks for the soname, which may be a link to the versioned file.
        const std::string soname = fs::path(lib.toStdString()).filename().string();
        const std::string real = fs::canonical(lib.toStdString(), ec).filename().string();
        // The link's target is a bare file name, so it resolves within `destDir` wherever that
        // folder is.
        if (soname != real) fs::create_symlink(real, fs::path(destDir) / soname, ec);
    }
    std::string copied = destDir + "/";
    copied += fs::path(self).filename().string();
    return QString::fromStdString(copied);
}

}  // namespace vantorra::test
