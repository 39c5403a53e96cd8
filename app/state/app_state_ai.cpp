/*
 * Loads AI settings, theme, last folder and key status into a new state at start-up, saves changes
 * to them, and runs the copilot over the current findings. An advice run waits first for the key
 * and then for the answer, checking after each wait that it is still current. Its suggestions join
 * the board's findings only if the findings version has not moved meanwhile; clearing the advice
 * or losing the configuration strips them out again.
 */
#include "platform/platform_services.h"
#include "services/ai/ai_advisor.h"
#include "services/ai/ai_key_store.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/scan_session.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace vantorra {

QCoro::Task<std::unique_ptr<AppState>> AppState::bootstrap(HostServices services) {
    auto keyStore = std::make_shared<AiKeyStore>(std::move(services.credentials));
    auto settingsStore = std::make_shared<SettingsStore>(std::move(services.preferences));
    const AiSettings aiSettings = settingsStore->loadAiSettings();
    const ThemeMode theme = settingsStore->loadThemeMode();
    const auto lastFolder = settingsStore->loadLastScanFolder();
    const bool hasKey = co_await keyStore->hasKey();
    const bool inFile = keyStore->usingFallbackFile().value_or(false);
    co_return std::make_unique<AppState>(hasKey, inFile, aiSettings, lastFolder, theme,
                                         std::move(keyStore), std::move(settingsStore));
}

void AppState::_saveThemeMode() {
    SettingsStore* store = _ai->settingsStore();
    if (!store) return;
    try {
        store->saveThemeMode(_themeMode);
    } catch (...) {
        // Not awaited by design: memory keeps the new value.
    }
}

void AppState::_saveLastScanFolder() {
    SettingsStore* store = _ai->settingsStore();
    if (!store) return;
    // A failed write is dropped: `_scanRoot` keeps the folder for this session, and only the saved
    // copy is behind.
    try {
        store->saveLastScanFolder(_scanRoot);
    } catch (...) {
    }
}

QCoro::Task<> AppState::saveAiSettings(AiSettings settings, std::optional<std::string> key) {
    QPointer<AppState> self(this);
    auto work = _ai->saveSettings(std::move(settings), std::move(key));
    co_await std::move(work);
    // The state may be destroyed while the save is awaited, so no member is touched before this
    // check.
    if (!self) co_return;
    if (!_ai->configured()) _dropAiAdvice();
    _notify();
}

// Does not notify: the caller does so once its own change is complete.
void AppState::_dropAiAdvice() {
    _ai->dropResult();
    if (_board->sharedFindings())
        _board->replaceFindings(withoutAiSuggestions(_board->sharedFindings()), _gateScope());
}

void AppState::clearAiAdvice() {
    _ai->clearAdvice();
    std::shared_ptr<const std::vector<Finding>> stripped =
        withoutAiSuggestions(_board->sharedFindings());
    if (stripped) _board->replaceFindings(std::move(stripped), _scanRoot);
    _notify();
}

QCoro::Task<> AppState::runAiAdvice() {
    if (!_ai->configured() || !_scan->store() || !_board->sharedFindings() || _ai->busy())
        co_return;
    const FsNode tree =
        AiAdvisor::buildAdvisorTree(*_scan->store(), *_board->sharedFindings(), _gateScope());
    // Goes stale when the advice is abandoned and when the state is gone.
    const RunGuard::Run run = _ai->begin();
    // Taken before the first wait, so a change while the key is read counts too: with 7 here and 8
    // when the advice arrives, the answer is dropped.
    const std::uint64_t version = _board->findingsVersion();
    _notify();

    auto keyWork = _ai->readKey();
    std::optional<std::string> key = co_await std::move(keyWork);
    if (!run.current()) co_return;
    if (!key || key->empty()) {
        _ai->failWithoutKey();
        _notify();
        co_return;
    }

    const std::string scope = _gateScope();
    // Earlier suggestions are taken out first, so a new run replaces them instead of piling up: 10
    // findings, 3 of them from the AI, and 2 added now give 9.
    const std::vector<Finding> base = *withoutAiSuggestions(_board->sharedFindings());
    auto work = _ai->advise(*_engine, base, tree, scope, std::move(*key));
    AiCopilot::Advice advice = co_await std::move(work);
    if (!run.current()) co_return;
    if (version != _board->findingsVersion()) {
        // The findings changed while the copilot thought (a detection, a removal): its
        // answer is about a list that no longer exists.
        _ai->finish(std::nullopt);
        _notify();
        co_return;
    }
    if (advice.result) {
        std::vector<Finding> merged = base;
        merged.insert(merged.end(), advice.result->added.begin(), advice.result->added.end());
        // Ticks belong to paths: the rebuilt plan keeps what the user ticked or unticked.
        _board->replaceFindings(std::make_shared<const std::vector<Finding>>(std::move(merged)),
                                scope);
    }
    // Moved only after the merge has read `result`; an advice without one still ends the run here,
    // with the findings untouched.
    _ai->finish(std::move(advice));
    _notify();
}

}  // namespace vantorra
