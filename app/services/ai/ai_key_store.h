#pragma once

#include "platform/credential_store.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace vantorra {

// Keeps the AI provider's API key in the secure credential store, falling back to an
// owner-only file in the application-support directory when the store cannot be used.
// Holds no copy of the key: every read asks the store (and the file) again.
class AiKeyStore {
public:
    static constexpr const char* kKeyName = "vantorra.ai.apiKey";
    static constexpr const char* kFallbackFileName = "ai_api_key";

    // Throws without a store. `fallbackDir` empty: the platform's application-support
    // directory, looked up on every use.
    explicit AiKeyStore(std::shared_ptr<CredentialStore> secureStore, std::string fallbackDir = {});

    QCoro::Task<std::optional<std::string>> read();
    // Stores a non-empty key. Throws when neither the store nor the fallback file took it.
    QCoro::Task<void> write(std::string key);
    // Removes the key from the store and the fallback file.
    QCoro::Task<void> remove();
    QCoro::Task<bool> hasKey();

    // Where the key was last found or stored: nothing = unset, false = keychain, true = file.
    std::optional<bool> usingFallbackFile() const { return _usingFallbackFile; }

    std::string fallbackFilePath() const;

private:
    std::optional<std::string> _fallbackRead() const;
    void _fallbackWrite(const std::string& key) const;
    void _deleteFallback() const;

    std::shared_ptr<CredentialStore> _secureStore;
    std::string _fallbackDir;
    std::optional<bool> _usingFallbackFile;
};

}  // namespace vantorra
