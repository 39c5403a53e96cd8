/*
 * Keeps credentials and preferences in maps that a test can fill and inspect directly. Credential
 * calls report a scripted failure in their result, while preference calls throw it.
 */
#include "support/fake_platform.h"

#include <stdexcept>

namespace vantorra::test {

QCoro::Task<CredentialRead> FakeCredentialStore::read(std::string key) {
    // Counted before the failure check, so attempts that fail are included.
    ++readCalls;
    CredentialRead r;
    if (failRead) {
        r.error = "keychain unavailable";
        co_return r;
    }
    // An absent key is still a successful read: ok is true and value stays as constructed.
    r.ok = true;
    if (auto it = items.find(key); it != items.end()) r.value = it->second;
    co_return r;
}

QCoro::Task<CredentialWrite> FakeCredentialStore::write(std::string key, std::string value) {
    ++writeCalls;
    // Returns before the map is touched, so a failed write leaves the earlier value in place.
    if (failWrite) co_return CredentialWrite{false, "keychain unavailable"};
    items[key] = value;
    co_return CredentialWrite{true, {}};
}

QCoro::Task<CredentialWrite> FakeCredentialStore::remove(std::string key) {
    ++removeCalls;
    if (failRemove) co_return CredentialWrite{false, "keychain unavailable"};
    items.erase(key);
    co_return CredentialWrite{true, {}};
}

std::optional<std::string> MemoryPreferencesStore::getString(const std::string& key) {
    if (failRead) throw std::runtime_error("preferences unreadable");
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void MemoryPreferencesStore::setString(const std::string& key, const std::string& value) {
    if (failWrite) throw std::runtime_error("preferences not writable");
    values[key] = value;
}

}  // namespace vantorra::test
