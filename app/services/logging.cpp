#include "services/logging.h"

#include "platform/host.h"
#include "util/guarded_zone.h"
#include "util/posix_fs.h"
#include "util/timestamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace vantorra {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Log>& slot() {
    static std::unique_ptr<Log> instance;
    return instance;
}

// Set only on the interface thread; read by any thread before touching the slot.
std::atomic<Log*> current{nullptr};
std::atomic<std::thread::id> bootstrapThread{};

constexpr auto kSyncInterval = std::chrono::seconds(1);

void syncFile(const char* file) {
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The crash handler's copy of the current log file's path (it may not allocate or lock).
char g_crashSyncPath[PATH_MAX] = {};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM};
struct sigaction g_previousAction[NSIG];

// On a crash, what was written reaches the disk; then the signal goes on to whatever handled
// it before (by default: ending the process).
void crashSync(int sig, siginfo_t* info, void* context) {
    if (g_crashSyncPath[0] != 0) syncFile(g_crashSyncPath);
    const struct sigaction& previous = g_previousAction[sig];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL) {
        previous.sa_handler(sig);
        return;
    }
    ::sigaction(sig, &previous, nullptr);
    ::raise(sig);  // delivered with the default action once this handler returns
}

void installCrashSync() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int sig : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = &crashSync;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previousAction[sig]);
    }
}

void setCrashSyncPath(const std::string& file) {
    g_crashSyncPath[0] = 0;
    if (file.size() >= sizeof g_crashSyncPath) return;
    std::memcpy(g_crashSyncPath + 1, file.c_str() + 1, file.size());  // the first byte last
    g_crashSyncPath[0] = file.empty() ? 0 : file[0];
}

bool readWhole(const std::string& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out += ss.str();
    return true;
}

}  // namespace

Log::Log() {
    _logDir = (fs::path(Host::homeDir()) / ".vantorra" / "logs").string();
    _logFile = (fs::path(_logDir) / fileName).string();
    _rotatedFile = _logFile + ".1";
}

Log::~Log() {
    setCrashSyncPath({});
    if (_dirty) _syncNow();
}

Log& Log::bootstrap() {
    bootstrapThread.store(std::this_thread::get_id());
    current.store(nullptr);
    slot().reset(new Log());
    current.store(slot().get());
    setCrashSyncPath(slot()->_logFile);
    installCrashSync();
    GuardedZone::setSink(
        [](const std::string& message, const std::string& error) { err(message, error); });
    return *slot();
}

Log* Log::instance() {
    return _writable() ? current.load() : nullptr;
}

void Log::shutdown() {
    if (!_writable()) return;
    current.store(nullptr);
    slot().reset();
}

bool Log::_writable() {
    // Only the interface thread writes: the application's thread when there is one,
    // otherwise the thread that bootstrapped the log.
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == bootstrapThread.load();
}

void Log::event(const std::string& message) {
    if (auto* log = instance()) log->_write("INFO", message);
}

void Log::warn(const std::string& message) {
    if (auto* log = instance()) log->_write("WARN", message);
}

void Log::err(const std::string& message, const std::string& error,
              const std::optional<std::string>& stack) {
    auto* log = instance();
    if (log == nullptr) return;
    log->_write("ERROR", message + " :: " + error);
    if (stack) log->_write("ERROR", _firstFrames(*stack));
}

void Log::err(const std::string& message, const std::exception& error,
              const std::optional<std::string>& stack) {
    err(message, std::string(error.what()), stack);
}

std::string Log::_firstFrames(const std::string& stack) {
    std::string_view text = stack;
    // A stack text usually ends with a line break; that is not an empty frame.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::string out;
    std::size_t start = 0;
    for (int line = 0; line < 6; ++line) {
        const std::size_t end = text.find('\n', start);
        if (line > 0) out += " | ";
        out += text.substr(start,
                           end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

void Log::_write(const char* level, const std::string& message) {
    try {
        std::error_code ec;
        fs::create_directories(_logDir, ec);
        _rotateIfNeeded(_logFile);
        const std::string line = timestamps::iso(std::chrono::system_clock::now()) + " [" + level +
                                 "] " + message + "\n";
        if (posix_fs::appendToFile(_logFile, line)) {
            _dirty = true;
            _syncSoon();
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

void Log::_syncSoon() {
    const auto now = std::chrono::steady_clock::now();
    if (!_lastSync || now - *_lastSync >= kSyncInterval) {
        _syncNow();
        return;
    }
    // Within a second of the last sync: once that second is over, unless more lines come first.
    if (_syncScheduled || QCoreApplication::instance() == nullptr) return;
    _syncScheduled = true;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*_lastSync + kSyncInterval - now);
    QTimer::singleShot(wait, QCoreApplication::instance(), [] { Log::_deferredSync(); });
}

void Log::_syncNow() {
    syncFile(_logFile.c_str());
    _dirty = false;
    _lastSync = std::chrono::steady_clock::now();
}

void Log::_deferredSync() {
    Log* log = instance();
    if (log == nullptr) return;
    log->_syncScheduled = false;
    if (log->_dirty) log->_syncNow();
}

void Log::_rotateIfNeeded(const std::string& file) {
    try {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return;
        if (st.st_size < maxBytes) return;
        if (_dirty) _syncNow();  // the generation that is set aside is complete on disk
        std::error_code ec;
        fs::remove(_rotatedFile, ec);
        fs::rename(file, _rotatedFile, ec);
    } catch (...) {
    }
}

std::string Log::readAll() const {
    std::string text;
    try {
        std::string part;
        if (readWhole(_rotatedFile, part)) text += part;
    } catch (...) {
    }
    try {
        std::string part;
        if (readWhole(_logFile, part)) text += part;
    } catch (...) {
    }
    return text;
}

}  // namespace vantorra
