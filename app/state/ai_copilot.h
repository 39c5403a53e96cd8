#pragma once

#include "models/finding.h"
#include "models/fs_node.h"
#include "services/ai/ai_result.h"
#include "services/ai/ai_settings.h"
#include "state/state_part.h"
#include "util/run_guard.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

class AiKeyStore;
class SafetyEngine;
class SettingsStore;

// The AI area of the application state: the stores of preferences and key, the AI settings,
// whether a key is stored, and the state of the advice run. Interface thread only.
class AiCopilot : public StatePart {
    Q_OBJECT
public:
    // What one advice request came back with: a result, or the message to show.
    struct Advice {
        std::optional<AiResult> result;
        std::optional<std::string> error;
    };

    // `owner` is the state: gone once the state is. Without stores nothing is persisted and no
    // key is read.
    AiCopilot(QObject& owner, bool hasKey, bool keyInFallbackFile, AiSettings settings,
              std::shared_ptr<AiKeyStore> keyStore, std::shared_ptr<SettingsStore> settingsStore);
    ~AiCopilot() override;

    SettingsStore* settingsStore() const { return _settingsStore.get(); }
    AiKeyStore* keyStore() const { return _keyStore.get(); }
    const AiSettings& settings() const { return _aiSettings; }
    bool hasKey() const { return _hasAiKey; }
    bool keyInFallbackFile() const { return _keyInFallbackFile; }
    const std::optional<AiResult>& result() const { return _aiResult; }
    bool busy() const { return _aiBusy; }
    const std::optional<std::string>& error() const { return _aiError; }
    // Enabled, complete and a key is stored.
    bool configured() const;
    void setTimeout(std::chrono::milliseconds timeout) { _aiTimeout = timeout; }

    // Keeps and persists the settings; key: nothing = leave the stored key alone, "" = remove
    // it, other text = store it. Does not notify.
    QCoro::Task<> saveSettings(AiSettings settings, std::optional<std::string> key);
    // Nothing on success, else the message to show.
    QCoro::Task<std::optional<std::string>> testConnection(AiSettings settings, std::string key);
    QCoro::Task<std::optional<std::string>> testConnectionWithStoredKey(AiSettings settings);

    // One advice run: begin() marks it busy; a run no longer current was abandoned.
    RunGuard::Run begin();
    // The stored key; nothing without a key store.
    QCoro::Task<std::optional<std::string>> readKey();
    // Asks the provider about `findings`; never throws.
    QCoro::Task<Advice> advise(SafetyEngine engine, std::vector<Finding> findings, FsNode tree,
                               std::string scope, std::string key);
    // Ends the run: no key was found.
    void failWithoutKey();
    // Ends the run with what came back; nothing when it no longer applies.
    void finish(std::optional<Advice> advice);
    // A newer scan began: the running request no longer applies.
    void abandon();
    // Drops the advice, or the advice and its error.
    void dropResult() {
        if (!_aiResult) return;
        _aiResult.reset();
        touch();
    }
    void clearAdvice();

private:
    QObject& _owner;
    std::shared_ptr<SettingsStore> _settingsStore;
    std::shared_ptr<AiKeyStore> _keyStore;
    AiSettings _aiSettings;
    bool _hasAiKey = false;
    bool _keyInFallbackFile = false;
    std::optional<AiResult> _aiResult;
    bool _aiBusy = false;
    std::optional<std::string> _aiError;
    std::chrono::milliseconds _aiTimeout = std::chrono::milliseconds(45000);
    RunGuard _aiRuns;
};

}  // namespace vantorra
