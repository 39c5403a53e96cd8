#include "services/ai/ai_key_store.h"

#include "platform/app_dirs.h"
#include "util/text_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorra {
namespace {

void makeDirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());
}

void writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot write the key file: ") + std::strerror(errno));
        }
        done += size_t(n);
    }
}

}  // namespace

AiKeyStore::AiKeyStore(std::shared_ptr<CredentialStore> secureStore, std::string fallbackDir)
    : _secureStore(std::move(secureStore)), _fallbackDir(std::move(fallbackDir)) {}

std::string AiKeyStore::fallbackFilePath() const {
    return (_fallbackDir.empty() ? appSupportDir() : _fallbackDir) + "/" + kFallbackFileName;
}

QCoro::Task<std::optional<std::string>> AiKeyStore::read() {
    const CredentialRead r = co_await _secureStore->read(kKeyName);
    if (r.ok && r.value && !r.value->empty()) {
        _usingFallbackFile = false;
        co_return r.value;
    }
    if (auto fromFile = _fallbackRead(); fromFile && !fromFile->empty()) {
        _usingFallbackFile = true;
        co_return fromFile;
    }
    co_return std::nullopt;
}

QCoro::Task<void> AiKeyStore::write(std::string key) {
    const CredentialWrite r = co_await _secureStore->write(kKeyName, key);
    if (r.ok) {
        _usingFallbackFile = false;
        _deleteFallback();
        co_return;
    }
    _fallbackWrite(key);
    _usingFallbackFile = true;
}

QCoro::Task<void> AiKeyStore::remove() {
    (void)co_await _secureStore->remove(kKeyName);
    _deleteFallback();
    _usingFallbackFile.reset();
}

QCoro::Task<bool> AiKeyStore::hasKey() {
    const auto key = co_await read();
    co_return key && !key->empty();
}

std::optional<std::string> AiKeyStore::_fallbackRead() const {
    const int fd = ::open(fallbackFilePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[4096];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        data.append(buf, size_t(n));
        if (data.size() > (1u << 20)) {  // no key is this long; not our file
            failed = true;
            break;
        }
    }
    ::close(fd);
    if (failed || !isValidUtf8(data)) return std::nullopt;
    return trimmed(data);
}

// The key file never exists with wider permissions, not even for a moment: a fresh
// temporary file is created owner-only (O_EXCL, so nothing planted in advance is reused),
// filled, synced and then renamed over the old one, which also replaces a symbolic link
// instead of writing through it.
void AiKeyStore::_fallbackWrite(const std::string& key) const {
    const std::string path = fallbackFilePath();
    const std::string dir = std::filesystem::path(path).parent_path().string();
    makeDirs(dir);
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the key file: " + std::string(std::strerror(errno)));
    try {
        if (::fchmod(fd, 0600) != 0)
            throw std::runtime_error("cannot restrict the key file: " + std::string(std::strerror(errno)));
        writeAll(fd, key);
        if (::fsync(fd) != 0)
            throw std::runtime_error("cannot write the key file: " + std::string(std::strerror(errno)));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write the key file: " + std::string(std::strerror(err)));
    }
}

void AiKeyStore::_deleteFallback() const { ::unlink(fallbackFilePath().c_str()); }

}  // namespace vantorra
