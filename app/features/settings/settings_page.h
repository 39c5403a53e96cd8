#pragma once

#include "platform/platform_services.h"
#include "services/ai/ai_settings.h"
#include "services/diagnostics.h"

#include <QCoro/QCoroTask>

#include <QFrame>
#include <QString>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace vantorra {

class AppState;
class PageHeader;
class ToggleSwitch;

namespace detail {

// "stored in your OS keychain" on macOS; the desktop's words elsewhere.
QString keyStoreWords();
// The one-line description under the provider choice ("{baseUrl}" is shown as is).
QString providerDescription(AiProvider provider);

}  // namespace detail

// The AI copilot's configuration, the connection test and the diagnostics export. The form
// is the page's own copy: nothing takes effect until it is saved, and settings saved
// elsewhere are picked up only while the form holds no unsaved edit.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The diagnostics take the version from `services`; the scan scope picks folders with it.
    SettingsPage(AppState& state, const HostServices& services, QWidget* parent = nullptr);

    // Brings the page up to date with the state (the hydration rule decides about the form).
    void sync();

    // How the written diagnostics bundle is shown; the file manager by default.
    void setDiagnosticsReveal(Diagnostics::RevealFn reveal) { _reveal = std::move(reveal); }

private:
    // The form's settings: the texts trimmed.
    AiSettings _currentSettings() const;
    void _hydrate();
    // A provider chosen in the drop-down; nothing = no choice.
    void _onProviderChanged(std::optional<AiProvider> choice);

    QCoro::Task<> _save();
    QCoro::Task<> _test();
    QCoro::Task<> _clearKey();
    QCoro::Task<> _exportDiagnostics();

    QWidget* _privacyCard();
    QWidget* _card();
    QWidget* _enableRow();
    QWidget* _providerDropdown();
    QWidget* _field(const QString& label, QLineEdit** field, QLabel** note);
    QWidget* _plainHttpChoice();
    QWidget* _reasoningToggle();
    QWidget* _apiKeyField();
    QWidget* _actions();
    QWidget* _resultBanner();
    QWidget* _diagnosticsCard();

    // Shows the form state on the controls.
    void _render();
    void _renderBusy();
    // Shows `message` in the result banner, as a success or a failure, and announces it.
    void _showResult(bool ok, const QString& message);
    void _applyStyle();
    bool _formEquals(const AiSettings& s) const;

    AppState& _state;
    std::shared_ptr<AppInfoService> _appInfo;
    Diagnostics::RevealFn _reveal = &Diagnostics::revealInFileManager;

    AiProvider _provider = AiProvider::openrouter;
    bool _formEnabled = false;
    ReasoningEffort _formEffort = ReasoningEffort::low;
    bool _formPlainHttp = false;
    bool _obscureKey = true;
    bool _hydrated = false;
    std::optional<AiSettings> _lastHydrated;
    bool _testing = false;
    bool _saving = false;  // a save or a key removal runs
    std::optional<QString> _resultMessage;
    bool _resultOk = false;
    bool _saved = false;
    bool _exporting = false;

    PageHeader* _header = nullptr;
    QLabel* _privacyText = nullptr;
    ToggleSwitch* _enable = nullptr;
    QComboBox* _providerBox = nullptr;
    QLabel* _providerDescription = nullptr;
    QWidget* _plainHttpRow = nullptr;
    QCheckBox* _plainHttp = nullptr;
    QLineEdit* _baseUrl = nullptr;
    QLabel* _baseUrlNote = nullptr;
    QLineEdit* _model = nullptr;
    QComboBox* _reasoningBox = nullptr;
    QLabel* _keyNote = nullptr;
    QLineEdit* _key = nullptr;
    QToolButton* _showKey = nullptr;
    QToolButton* _removeKey = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _testButton = nullptr;
    QFrame* _banner = nullptr;
    QLabel* _bannerIcon = nullptr;
    QLabel* _bannerText = nullptr;
    QPushButton* _exportButton = nullptr;
    // Turns the busy buttons' spinners.
    QVariantAnimation* _spin = nullptr;
};

}  // namespace vantorra
