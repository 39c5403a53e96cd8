/*
 * Holds the AI settings, the known key status and the state of one advice run. A run goes from
 * `begin` through `readKey` and `advise` to `finish` or `failWithoutKey`, unless `abandon` cuts it
 * short; the caller drives these steps. `advise` returns its outcome instead of storing it, so the
 * caller can first check that the run is still current. Changes are marked with `touch`, and
 * notifying is left to the caller. Since the object may be destroyed during a wait, the coroutines
 * keep what they need in locals.
 */
#include "state/ai_copilot.h"

#include "services/ai/ai_advisor.h"
#include "services/ai/ai_client.h"
#include "services/ai/ai_key_store.h"
#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <exception>
#include <utility>

namespace vantorra {

AiCopilot::AiCopilot(QObject& owner, bool hasKey, bool keyInFallbackFile, AiSettings settings,
                     std::shared_ptr<AiKeyStore> keyStore,
                     std::shared_ptr<SettingsStore> settingsStore)
    : _owner(owner),
      _settingsStore(std::move(settingsStore)),
      _keyStore(std::move(keyStore)),
      _aiSettings(std::move(settings)),
      _hasAiKey(hasKey),
      _keyInFallbackFile(keyInFallbackFile) {}

AiCopilot::~AiCopilot() = default;

bool AiCopilot::configured() const {
    return _aiSettings.enabled && _aiSettings.isComplete() && _hasAiKey;
}

QCoro::Task<> AiCopilot::saveSettings(AiSettings settings, std::optional<std::string> key) {
    touch();
    // Becomes null when the owner is destroyed. This object goes with its owner, so members may be
    // used after a wait only once this has been checked.
    QPointer<QObject> self(&_owner);
    _aiSettings = settings;
    // Memory already has the new settings here. If the save throws, the exception reaches the
    // awaiting caller and the key step below is skipped.
    if (_settingsStore) _settingsStore->saveAiSettings(settings);
    Log::event("Saved AI settings (provider: " + std::string(aiProviderName(settings.provider)) +
               ", enabled: " + (settings.enabled ? "true" : "false") + ")");
    if (key && _keyStore) {
        auto store = _keyStore;  // stays alive across the waits even if the state goes
        if (!key->empty())
            co_await store->write(*key);
        else
            co_await store->remove();
        // Asks the store instead of inferring the answer from the write or remove, so the flag
        // follows what is really held.
        const bool has = co_await store->hasKey();
        if (!self) co_return;
        _hasAiKey = has;
        // An unknown answer counts as not using the fallback file.
        _keyInFallbackFile = store->usingFallbackFile().value_or(false);
        // Marked again because a notification during the waits may already have flushed the first
        // mark.
        touch();
    }
}

QCoro::Task<std::optional<std::string>> AiCopilot::testConnection(AiSettings settings,
                                                                  std::string key) {
    // Works on the settings and key passed in, so values can be tried without being saved. The
    // timeout is the only member read, and that happens before the wait.
    AiClient client(std::move(settings), std::move(key), _aiTimeout);
    std::optional<std::string> outcome;
    try {
        co_await client.ping();
    } catch (const AiException& e) {
        outcome = e.message();
    } catch (const std::exception& e) {
        // The details go to the log only; the user gets a general message. An AiException's own
        // message is shown as it is.
        Log::err("AI connection test failed", e);
        outcome =
            QT_TRANSLATE_NOOP("vantorra::CoreText", "Unexpected error contacting the AI provider.");
    } catch (...) {
        outcome =
            QT_TRANSLATE_NOOP("vantorra::CoreText", "Unexpected error contacting the AI provider.");
    }
    client.close();
    co_return outcome;
}

QCoro::Task<std::optional<std::string>> AiCopilot::testConnectionWithStoredKey(
    AiSettings settings) {
    QPointer<QObject> self(&_owner);
    std::optional<std::string> key;
    if (_keyStore) {
        auto store = _keyStore;
        key = co_await store->read();
    }
    // Nothing here means that the owner went during the read, not that the test passed. The check
    // must come before `testConnection`, which reads a member.
    if (!self) co_return std::nullopt;
    if (!key || key->empty())
        co_return std::string(QT_TRANSLATE_NOOP("vantorra::CoreText",
                                                "No API key is stored. Enter one above first."));
    co_return co_await testConnection(std::move(settings), std::move(*key));
}

// An earlier result stays visible while the new run is busy; only the old error is cleared. The
// returned token lets the caller tell later whether this run is still the current one.
RunGuard::Run AiCopilot::begin() {
    touch();
    RunGuard::Run run = _aiRuns.begin();
    _aiBusy = true;
    _aiError.reset();
    return run;
}

QCoro::Task<std::optional<std::string>> AiCopilot::readKey() {
    if (!_keyStore) co_return std::nullopt;
    auto store = _keyStore;  // stays alive across the wait even if the state goes
    co_return co_await store->read();
}

QCoro::Task<AiCopilot::Advice> AiCopilot::advise(SafetyEngine engine, std::vector<Finding> findings,
                                                 FsNode tree, std::string scope, std::string key) {
    // Declared before the advisor that uses it, so it is destroyed after it. Members are read only
    // before the wait; afterwards the outcome goes into the local `advice`.
    AiClient client(_aiSettings, std::move(key), _aiTimeout);
    AiAdvisor advisor(std::move(engine), client);
    if (_settingsStore) advisor.setKeepList(_settingsStore->loadKeepList().entries);
    Advice advice;
    try {
        advice.result =
            co_await advisor.advise(std::move(findings), std::move(tree), std::move(scope));
    } catch (const AiException& e) {
        advice.error = e.message();
    } catch (const std::exception& e) {
        Log::err("AI advice failed", e);
        advice.error = QT_TRANSLATE_NOOP(
            "vantorra::CoreText", "The AI copilot failed unexpectedly. Your files were untouched.");
    } catch (...) {
        advice.error = QT_TRANSLATE_NOOP(
            "vantorra::CoreText", "The AI copilot failed unexpectedly. Your files were untouched.");
    }
    // Reached on success and failure alike, because each catch only records a message.
    client.close();
    co_return advice;
}

void AiCopilot::failWithoutKey() {
    touch();
    _aiBusy = false;
    _aiError =
        QT_TRANSLATE_NOOP("vantorra::CoreText", "No API key is stored. Add one in Settings.");
    // Makes `configured()` false even if a key was believed to be stored when the run began.
    _hasAiKey = false;
}

void AiCopilot::finish(std::optional<Advice> advice) {
    touch();
    // A new result replaces the old one, while a failure sets the error and leaves an earlier
    // result in place. With no advice, both stay as they were and only the busy mark ends.
    if (advice) {
        if (advice->result)
            _aiResult = std::move(advice->result);
        else
            _aiError = std::move(advice->error);
    }
    _aiBusy = false;
}

void AiCopilot::abandon() {
    if (!_aiBusy) return;
    touch();
    // Does not stop the request itself. It makes the token from `begin` out of date, so the
    // waiting caller can recognise a late answer and discard it.
    _aiRuns.invalidate();
    _aiBusy = false;
}

void AiCopilot::clearAdvice() {
    if (!_aiResult && !_aiError) return;
    touch();
    _aiResult.reset();
    _aiError.reset();
}

}  // namespace vantorra
