#include "platform/platform_services.h"
#include "services/ai/ai_advisor.h"
#include "services/ai/ai_client.h"
#include "services/logging.h"
#include "state/app_state.h"

#include <QPointer>
#include <algorithm>
#include <unordered_map>

namespace vantorra {

QCoro::Task<std::unique_ptr<AppState>> AppState::bootstrap() {
    auto keyStore = std::make_shared<AiKeyStore>(PlatformServices::credentialStore());
    auto settingsStore = std::make_shared<SettingsStore>();
    const AiSettings aiSettings = settingsStore->loadAiSettings();
    const ThemeMode theme = settingsStore->loadThemeMode();
    const auto lastFolder = settingsStore->loadLastScanFolder();
    const bool hasKey = co_await keyStore->hasKey();
    const bool inFile = keyStore->usingFallbackFile().value_or(false);
    co_return std::make_unique<AppState>(hasKey, inFile, aiSettings, lastFolder, theme,
                                         std::move(keyStore), std::move(settingsStore));
}

bool AppState::aiConfigured() const {
    return _aiSettings.enabled && _aiSettings.isComplete() && _hasAiKey;
}

void AppState::_saveThemeMode() {
    if (!_settingsStore) return;
    try {
        _settingsStore->saveThemeMode(_themeMode);
    } catch (...) {
        // Not awaited by design: memory keeps the new value.
    }
}

void AppState::_saveLastScanFolder() {
    if (!_settingsStore) return;
    try {
        _settingsStore->saveLastScanFolder(_scanRoot);
    } catch (...) {
    }
}

QCoro::Task<> AppState::saveAiSettings(AiSettings settings, std::optional<std::string> key) {
    QPointer<AppState> self(this);
    _aiSettings = settings;
    if (_settingsStore) _settingsStore->saveAiSettings(settings);
    Log::event("Saved AI settings (provider: " + std::string(aiProviderName(settings.provider)) +
               ", enabled: " + (settings.enabled ? "true" : "false") + ")");
    if (key && _keyStore) {
        auto store = _keyStore;  // stays alive across the waits even if the state goes
        if (!key->empty())
            co_await store->write(*key);
        else
            co_await store->remove();
        const bool has = co_await store->hasKey();
        if (!self) co_return;
        _hasAiKey = has;
        _keyInFallbackFile = store->usingFallbackFile().value_or(false);
    }
    if (!aiConfigured()) _dropAiAdvice();
    _notify();
}

QCoro::Task<std::optional<std::string>> AppState::testAiConnection(AiSettings settings,
                                                                   std::string key) {
    AiClient client(std::move(settings), std::move(key), _aiTimeout);
    std::optional<std::string> outcome;
    try {
        co_await client.ping();
    } catch (const AiException& e) {
        outcome = e.message();
    } catch (const std::exception& e) {
        Log::err("AI connection test failed", e);
        outcome = "Unexpected error contacting the AI provider.";
    } catch (...) {
        outcome = "Unexpected error contacting the AI provider.";
    }
    client.close();
    co_return outcome;
}

QCoro::Task<std::optional<std::string>> AppState::testAiConnectionWithStoredKey(
    AiSettings settings) {
    QPointer<AppState> self(this);
    std::optional<std::string> key;
    if (_keyStore) {
        auto store = _keyStore;
        key = co_await store->read();
    }
    if (!self) co_return std::nullopt;
    if (!key || key->empty()) co_return std::string("No API key is stored. Enter one above first.");
    co_return co_await testAiConnection(std::move(settings), std::move(*key));
}

}  // namespace vantorra

namespace vantorra {

std::optional<std::vector<Finding>> AppState::_stripAiFindings(
    const std::optional<std::vector<Finding>>& findings) {
    if (!findings) return std::nullopt;
    std::vector<Finding> out;
    for (const auto& f : *findings)
        if (!f.isAiSuggestion()) out.push_back(f);
    return out;
}

std::shared_ptr<const std::vector<Finding>> AppState::_stripAiFindings(
    const std::shared_ptr<const std::vector<Finding>>& findings) {
    if (!findings) return nullptr;
    if (std::none_of(findings->begin(), findings->end(),
                     [](const Finding& f) { return f.isAiSuggestion(); }))
        return findings;  // nothing to strip: shared as it is
    std::vector<Finding> out;
    for (const auto& f : *findings)
        if (!f.isAiSuggestion()) out.push_back(f);
    return std::make_shared<const std::vector<Finding>>(std::move(out));
}

FsNode AppState::_buildAdvisorTree(const std::vector<Finding>& findings) {
    if (!_store) throw std::logic_error("no scan is open");
    return AiAdvisor::buildAdvisorTree(*_store, findings, _gateScope());
}

void AppState::_dropAiAdvice() {
    _aiResult.reset();
    if (_findings) {
        _findings = _stripAiFindings(_findings);
        _rebuildPlan(_gateScope());
    }
}

void AppState::clearAiAdvice() {
    _aiResult.reset();
    _aiError.reset();
    _findings = _stripAiFindings(_findings);
    if (_findings) _rebuildPlan(_scanRoot);
    _notify();
}

QCoro::Task<> AppState::runAiAdvice() {
    if (!aiConfigured() || !_store || !_findings || _aiBusy) co_return;
    const FsNode tree = _buildAdvisorTree(*_findings);
    QPointer<AppState> self(this);
    const std::uint64_t run = ++_aiRun;
    const std::uint64_t version = _findingsVersion;
    _aiBusy = true;
    _aiError.reset();
    _notify();

    std::optional<std::string> key;
    if (_keyStore) {
        auto store = _keyStore;
        key = co_await store->read();
        if (!self || run != _aiRun) co_return;
    }
    if (!key || key->empty()) {
        _aiBusy = false;
        _aiError = "No API key is stored. Add one in Settings.";
        _hasAiKey = false;
        _notify();
        co_return;
    }

    const std::string scope = _gateScope();
    const std::vector<Finding> base = *_stripAiFindings(_findings);
    AiClient client(_aiSettings, *key, _aiTimeout);
    AiAdvisor advisor(_engine, client);
    std::optional<AiResult> result;
    std::optional<std::string> error;
    try {
        result = co_await advisor.advise(base, tree, scope);
    } catch (const AiException& e) {
        error = e.message();
    } catch (const std::exception& e) {
        Log::err("AI advice failed", e);
        error = "The AI copilot failed unexpectedly. Your files were untouched.";
    } catch (...) {
        error = "The AI copilot failed unexpectedly. Your files were untouched.";
    }
    client.close();
    if (!self || run != _aiRun) co_return;
    if (version != _findingsVersion) {
        // The findings changed while the copilot thought (a detection, a removal): its
        // answer is about a list that no longer exists.
        _aiBusy = false;
        _notify();
        co_return;
    }
    if (result) {
        std::vector<Finding> merged = base;
        merged.insert(merged.end(), result->added.begin(), result->added.end());
        // Ticks belong to paths: what the user ticked or unticked meanwhile stays so.
        std::unordered_map<std::string, bool> ticks;
        if (_plan)
            for (const auto& item : _plan->items())
                ticks.emplace(item->finding.path, item->selected);
        _findings = std::make_shared<const std::vector<Finding>>(std::move(merged));
        _rebuildPlan(scope);
        if (_plan)
            for (const auto& item : _plan->items())
                if (const auto it = ticks.find(item->finding.path); it != ticks.end())
                    item->selected = it->second && item->verdict.allowed;
        _aiResult = std::move(result);
    } else {
        _aiError = error;
    }
    _aiBusy = false;
    _notify();
}

}  // namespace vantorra
