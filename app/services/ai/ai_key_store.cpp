#include "services/ai/ai_key_store.h"

#include "platform/app_dirs.h"
#include "util/posix_fs.h"
#include "util/text_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vantorra {

AiKeyStore::AiKeyStore(std::shared_ptr<CredentialStore> secureStore, std::string fallbackDir)
    : _secureStore(std::move(secureStore)), _fallbackDir(std::move(fallbackDir)) {
    if (!_secureStore) throw std::invalid_argument("the key needs a credential store");
}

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
    const posix_fs::Fd fd = posix_fs::open(fallbackFilePath(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd.ok()) return std::nullopt;
    std::string data;
    // No key is longer than a mebibyte; a longer file is not ours.
    if (!posix_fs::readToEnd(fd.get(), data, 1u << 20) || !isValidUtf8(data)) return std::nullopt;
    return trimmed(data);
}

// The key file never exists with wider permissions, not even for a moment: a fresh
// temporary file is created owner-only (exclusively, so nothing planted in advance is reused),
// filled, synced and then renamed over the old one, which also replaces a symbolic link
// instead of writing through it.
void AiKeyStore::_fallbackWrite(const std::string& key) const {
    const std::string path = fallbackFilePath();
    const std::string dir = posix_fs::parentOf(path);
    if (const int e = posix_fs::makeDirs(dir, 0755))
        throw std::runtime_error("cannot create " + dir + ": " + std::strerror(e));
    const auto failed = posix_fs::writeFileAtomically(path, key, 0600, true);
    if (!failed) return;
    using Step = posix_fs::WriteFailure::Step;
    const char* what = failed->step == Step::create    ? "cannot create the key file: "
                       : failed->step == Step::setMode ? "cannot restrict the key file: "
                                                       : "cannot write the key file: ";
    throw std::runtime_error(what + std::string(std::strerror(failed->error)));
}

void AiKeyStore::_deleteFallback() const {
    ::unlink(fallbackFilePath().c_str());
}

}  // namespace vantorra
