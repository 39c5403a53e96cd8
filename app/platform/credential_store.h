#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace vantorra {

// Outcome of asking the secure credential store for one item.
struct CredentialRead {
    bool ok = false;                   // false: the store could not be asked or refused
    std::optional<std::string> value;  // nothing: no such item
    std::string error;                 // the store's description when !ok (never holds a secret)
};

struct CredentialWrite {
    bool ok = false;
    std::string error;
};

// The operating system's secure credential store (keychain). Values are UTF-8 text.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<CredentialRead> read(std::string key) = 0;
    virtual QCoro::Task<CredentialWrite> write(std::string key, std::string value) = 0;
    virtual QCoro::Task<CredentialWrite> remove(std::string key) = 0;
};

// QtKeychain: the macOS keychain, or the Secret Service on Linux. Its own plain-text
// fallback is switched off; callers keep their own owner-only file instead.
class KeychainCredentialStore final : public CredentialStore {
public:
    // Every item is filed under this service name, the store's own, not tied to one program.
    static constexpr const char* kServiceName = "vantorra-secure-storage";

    QCoro::Task<CredentialRead> read(std::string key) override;
    QCoro::Task<CredentialWrite> write(std::string key, std::string value) override;
    QCoro::Task<CredentialWrite> remove(std::string key) override;
};

}  // namespace vantorra
