#include "features/settings/settings_page.h"

#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "elements/toggle_switch.h"
#include "features/app_shell.h"
#include "features/screen_test_support.h"
#include "platform/app_dirs.h"
#include "services/ai/ai_client.h"
#include "services/ai/ai_key_store.h"
#include "state/ai_copilot.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"

#include <QCoro/QCoroSignal>
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantorra::settings_test {

// Opens once when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

}  // namespace vantorra::settings_test

namespace vantorra {

namespace test {
// The form's steps, driven directly where a click would only add waiting.
struct SettingsPageAccess {
    static void chooseProvider(SettingsPage& page, std::optional<AiProvider> choice) {
        page._onProviderChanged(choice);
    }
    static QCoro::Task<> save(SettingsPage& page) { return page._save(); }
    static QCoro::Task<> test(SettingsPage& page) { return page._test(); }
    static QCoro::Task<> exportDiagnostics(SettingsPage& page) { return page._exportDiagnostics(); }
};
}  // namespace test

namespace {

using namespace std::chrono_literals;
using test::UiHome;

constexpr const char* kKeyName = AiKeyStore::kKeyName;

// A keychain whose writes wait until the test lets them through, so a save can be caught
// while it runs.
class GatedKeychain : public CredentialStore {
public:
    test::FakeCredentialStore inner;
    settings_test::Gate gate;
    bool gated = false;
    int waiting = 0;

    QCoro::Task<CredentialRead> read(std::string key) override {
        return inner.read(std::move(key));
    }
    QCoro::Task<CredentialWrite> write(std::string key, std::string value) override {
        if (gated) {
            ++waiting;
            co_await qCoro(&gate, &settings_test::Gate::opened);
            --waiting;
        }
        co_return co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<CredentialWrite> remove(std::string key) override {
        return inner.remove(std::move(key));
    }
};

using test::accessibleName;

// The texts of the labels that name `w` to assistive technology.
QStringList labelledBy(QWidget* w) {
    QStringList out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) return out;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        out << other->text(QAccessible::Name);
    return out;
}

using vantorra::test::readAll;

// Every file under `root`, read whole.
std::string everythingUnder(const std::string& root) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) all += readAll(e.path().string());
    return all;
}

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->insert(text);  // emits textEdited, as typing does
}

void pressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

QString snackText(QWidget* window) {
    const auto bars = window->findChildren<SnackBar*>();
    return bars.isEmpty() ? QString() : bars.last()->message();
}

struct SettingsPageTest : ::testing::Test {
    UiHome home;
    std::shared_ptr<GatedKeychain> keychain = std::make_shared<GatedKeychain>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsPage> page;
    std::vector<std::string> revealed;
    settings_test::Gate revealGate;
    bool gateReveal = false;

    void SetUp() override { Log::bootstrap(); }

    // This home's services with the gated keychain.
    HostServices services() const {
        HostServices s = home.services();
        s.credentials = keychain;
        return s;
    }

    // Starts the program over the stored preferences and keychain, and opens the page.
    void open() {
        page.reset();
        state = test::waitForTask(AppState::bootstrap(services()));
        page = std::make_unique<SettingsPage>(*state, services());
        page->setDiagnosticsReveal(
            [this](std::string path) -> QCoro::Task<void> { return record(std::move(path)); });
        page->resize(900, 1300);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // Stands in for the file manager; waits for the gate when asked to, so a running export
    // can be caught.
    QCoro::Task<void> record(std::string path) {
        if (gateReveal) co_await qCoro(&revealGate, &settings_test::Gate::opened);
        revealed.push_back(std::move(path));
    }

    static AiSettings custom(const std::string& baseUrl) {
        AiSettings s;
        s.enabled = true;
        s.provider = AiProvider::openaiCompatible;
        s.baseUrl = baseUrl;
        s.model = "test-model";
        s.reasoningEffort = ReasoningEffort::high;
        return s;
    }

    void waitIdle() {
        ASSERT_TRUE(test::waitUntil(
            [&] { return !page->testing() && !page->saving() && !page->exporting(); }));
    }
};

TEST_F(SettingsPageTest, FirstOpenShowsTheStoredSettingsAndNamesEveryControl) {
    open();
    EXPECT_TRUE(page->hydrated());
    EXPECT_EQ(page->lastHydrated(), AiSettings::defaults());
    EXPECT_EQ(page->providerBox()->currentText(), QStringLiteral("OpenRouter"));
    EXPECT_EQ(page->baseUrlField()->text().toStdString(),
              aiProviderDefaultBaseUrl(AiProvider::openrouter));
    EXPECT_EQ(page->modelField()->text().toStdString(),
              aiProviderDefaultModel(AiProvider::openrouter));
    EXPECT_FALSE(page->enableSwitch()->isChecked());
    EXPECT_EQ(page->reasoningBox()->currentText(), QStringLiteral("Low"));
    EXPECT_EQ(page->keyField()->text(), QString());
    EXPECT_EQ(page->keyField()->placeholderText(), QStringLiteral("Paste your API key"));
    EXPECT_EQ(page->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(page->keyNote()->isVisible());
    EXPECT_FALSE(page->removeKeyButton()->isVisible());
    EXPECT_FALSE(page->resultBanner()->isVisible());
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Save settings"));
    EXPECT_TRUE(page->privacyText()->text().contains(
        QStringLiteral("Your API key is stored in your keyring and")));
    EXPECT_EQ(page->baseUrlNote()->text(),
              QStringLiteral(
                  "Enter the base URL up to /v1 (e.g. https://openrouter.ai/api/v1). Don't add "
                  "/chat/completions — we append it. Only /v1-style endpoints for now."));

    // Drop-downs and fields carry their label as name and are labelled by it; on Linux a
    // drop-down reports its current choice as its name and the label through the relation.
    const std::pair<QWidget*, const char*> labelled[] = {
        {page->providerBox(), "Provider"}, {page->baseUrlField(), "Base URL"},
        {page->modelField(), "Model"},     {page->reasoningBox(), "Reasoning effort (thinking)"},
        {page->keyField(), "API key"},
    };
    for (const auto& [widget, name] : labelled) {
        EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(name));
        EXPECT_EQ(labelledBy(widget), QStringList{QString::fromUtf8(name)});
    }
    EXPECT_EQ(accessibleName(page->baseUrlField()), QStringLiteral("Base URL"));
    EXPECT_EQ(accessibleName(page->keyField()), QStringLiteral("API key"));
    const std::pair<QWidget*, const char*> named[] = {
        {page->enableSwitch(), "Enable AI copilot"},  {page->showKeyButton(), "Show"},
        {page->saveButton(), "Save settings"},        {page->testButton(), "Test connection"},
        {page->exportButton(), "Export diagnostics"},
    };
    for (const auto& [widget, name] : named)
        EXPECT_EQ(accessibleName(widget), QString::fromUtf8(name));
}

TEST_F(SettingsPageTest, ProviderDescriptionsAndHintsFollowTheChoice) {
    open();
    struct Case {
        AiProvider provider;
        const char* description;
    };
    const Case cases[] = {
        {AiProvider::anthropicCompatible,
         "POST {baseUrl}/v1/messages · works with the Anthropic API and compatible gateways."},
        {AiProvider::openaiCompatible,
         "POST {baseUrl}/chat/completions · works with OpenAI, Azure, Groq, Ollama and other "
         "OpenAI-style servers."},
        {AiProvider::openrouter,
         "POST {baseUrl}/chat/completions · OpenRouter routes to many models (OpenAI, Anthropic, "
         "DeepSeek, "
         "Llama…) behind one key."},
    };
    for (const Case& c : cases) {
        test::SettingsPageAccess::chooseProvider(*page, c.provider);
        EXPECT_EQ(page->providerDescriptionLabel()->text(), QString::fromUtf8(c.description));
        EXPECT_EQ(page->baseUrlField()->placeholderText().toStdString(),
                  aiProviderDefaultBaseUrl(c.provider));
        EXPECT_EQ(page->modelField()->placeholderText().toStdString(),
                  aiProviderDefaultModel(c.provider));
    }
}

TEST_F(SettingsPageTest, ProviderSwitchReplacesOnlyDefaultsAndBlanks) {
    open();
    const std::string orBase(aiProviderDefaultBaseUrl(AiProvider::openrouter));
    const std::string orModel(aiProviderDefaultModel(AiProvider::openrouter));
    const std::string anBase(aiProviderDefaultBaseUrl(AiProvider::anthropicCompatible));
    const std::string anModel(aiProviderDefaultModel(AiProvider::anthropicCompatible));
    struct Case {
        const char* name;
        std::string base, model;          // typed before the switch
        std::string wantBase, wantModel;  // after switching to Anthropic-compatible
    };
    const Case cases[] = {
        {"defaults are replaced", orBase, orModel, anBase, anModel},
        {"defaults with spaces around are replaced", "  " + orBase + " ", orModel + "  ", anBase,
         anModel},
        {"a typed URL stays, the default model goes", "http://gateway.local/v1", orModel,
         "http://gateway.local/v1", anModel},
        {"a typed model stays", orBase, "my-model", anBase, "my-model"},
        {"blanks are filled", "", "  ", anBase, anModel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SettingsPageAccess::chooseProvider(*page, AiProvider::openrouter);
        page->baseUrlField()->setText(QString::fromStdString(c.base));
        page->modelField()->setText(QString::fromStdString(c.model));
        test::SettingsPageAccess::chooseProvider(*page, AiProvider::anthropicCompatible);
        EXPECT_EQ(page->provider(), AiProvider::anthropicCompatible);
        EXPECT_EQ(page->providerBox()->currentText(), QStringLiteral("Anthropic-compatible"));
        EXPECT_EQ(page->baseUrlField()->text().toStdString(), c.wantBase);
        EXPECT_EQ(page->modelField()->text().toStdString(), c.wantModel);
    }
    test::SettingsPageAccess::chooseProvider(*page, std::nullopt);  // no choice: nothing happens
    EXPECT_EQ(page->provider(), AiProvider::anthropicCompatible);
}

TEST_F(SettingsPageTest, HydrationFollowsTheStateOnlyWhileTheFormIsUnedited) {
    open();
    // Untouched: settings saved elsewhere reach the form.
    test::waitForTask(state->saveAiSettings(custom("http://a.example/v1"), std::nullopt));
    EXPECT_EQ(page->provider(), AiProvider::openaiCompatible);
    EXPECT_EQ(page->baseUrlField()->text(), QStringLiteral("http://a.example/v1"));
    EXPECT_EQ(page->modelField()->text(), QStringLiteral("test-model"));
    EXPECT_TRUE(page->enableSwitch()->isChecked());
    EXPECT_EQ(page->reasoningBox()->currentText(), QStringLiteral("High"));
    EXPECT_EQ(page->lastHydrated(), custom("http://a.example/v1"));

    // Edited (untrimmed text counts as an edit): later changes elsewhere leave the form alone.
    typeInto(page->baseUrlField(), QStringLiteral("http://a.example/v1 "));
    typeInto(page->keyField(), QStringLiteral("sk-typed"));
    test::waitForTask(state->saveAiSettings(custom("http://b.example/v1"), std::nullopt));
    EXPECT_EQ(page->baseUrlField()->text(), QStringLiteral("http://a.example/v1 "));
    EXPECT_EQ(page->keyField()->text(), QStringLiteral("sk-typed"));
    EXPECT_EQ(page->lastHydrated(), custom("http://a.example/v1"));

    // Back to what it was filled from: it follows again; the key field is never touched.
    typeInto(page->baseUrlField(), QStringLiteral("http://a.example/v1"));
    state->setNav(3);  // any notification
    EXPECT_EQ(page->baseUrlField()->text(), QStringLiteral("http://b.example/v1"));
    EXPECT_EQ(page->keyField()->text(), QStringLiteral("sk-typed"));
}

TEST_F(SettingsPageTest, UnsavedEditsAndTypedKeySurviveLeavingThePage) {
    state = test::waitForTask(AppState::bootstrap(services()));
    AppShell shell(*state, services());
    shell.resize(1240, 900);
    shell.show();
    state->setNav(3);
    auto* settings = qobject_cast<SettingsPage*>(shell.pages()->widget(3));
    ASSERT_NE(settings, nullptr);
    test::SettingsPageAccess::chooseProvider(*settings, AiProvider::openaiCompatible);
    typeInto(settings->modelField(), QStringLiteral("edited-model"));
    pressKey(settings->enableSwitch(), Qt::Key_Space);
    typeInto(settings->keyField(), QStringLiteral("sk-unsaved"));
    for (int nav : {0, 1, 2, 3}) state->setNav(nav);
    EXPECT_EQ(settings->provider(), AiProvider::openaiCompatible);
    EXPECT_EQ(settings->modelField()->text(), QStringLiteral("edited-model"));
    EXPECT_TRUE(settings->formEnabled());
    EXPECT_EQ(settings->keyField()->text(), QStringLiteral("sk-unsaved"));
    EXPECT_EQ(state->ai().settings(), AiSettings::defaults());  // nothing took effect
}

TEST_F(SettingsPageTest, EditsResetSavedAndOnlyTheChoicesHideTheBanner) {
    open();
    page->saveButton()->click();
    waitIdle();
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Saved"));
    typeInto(page->modelField(), QStringLiteral("other"));
    EXPECT_FALSE(page->saved());
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Save settings"));

    page->testButton()->click();  // no key anywhere: a red banner
    waitIdle();
    ASSERT_TRUE(page->resultBanner()->isVisible());
    typeInto(page->baseUrlField(), QStringLiteral("http://elsewhere/v1"));
    EXPECT_TRUE(page->resultBanner()->isVisible());
    page->enableSwitch()->click();
    EXPECT_TRUE(page->resultBanner()->isVisible());
    page->reasoningBox()->setCurrentIndex(0);
    Q_EMIT page->reasoningBox()->activated(0);
    EXPECT_EQ(page->formEffort(), ReasoningEffort::off);
    EXPECT_FALSE(page->resultBanner()->isVisible());
}

TEST_F(SettingsPageTest, TestConnectionWithTypedStoredAndMissingKey) {
    test::LoopbackHttpServer server;
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->baseUrlField(), QString::fromStdString(server.baseUrl()));
    typeInto(page->modelField(), QStringLiteral("m"));

    // Missing: no request at all.
    page->testButton()->click();
    waitIdle();
    EXPECT_EQ(page->resultLabel()->text(),
              QStringLiteral("Enter an API key first (or save one) before testing."));
    EXPECT_FALSE(page->resultOk());
    EXPECT_EQ(page->resultLabel()->property("tone").toString(), QStringLiteral("error"));
    EXPECT_TRUE(server.requests().empty());

    // Typed: used as it is, not stored. A second press while it runs does nothing.
    server.enqueue(test::delayedReply(200, "{}", 200));
    typeInto(page->keyField(), QStringLiteral("  sk-typed  "));
    page->testButton()->click();
    EXPECT_TRUE(page->testing());
    EXPECT_FALSE(page->testButton()->isEnabled());
    EXPECT_FALSE(page->resultBanner()->isVisible());
    page->testButton()->click();
    test::waitForTask(test::SettingsPageAccess::test(*page));
    waitIdle();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/chat/completions");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-typed");
    EXPECT_EQ(page->resultLabel()->text(),
              QStringLiteral("Connection OK — the endpoint responded."));
    EXPECT_TRUE(page->resultOk());
    EXPECT_EQ(page->resultLabel()->property("tone").toString(), QStringLiteral("accent"));
    EXPECT_TRUE(page->testButton()->isEnabled());
    EXPECT_TRUE(keychain->inner.items.empty());
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_EQ(state->ai().settings(), AiSettings::defaults());  // the unsaved form was tested

    // Stored: the field is empty, the stored key is read.
    keychain->inner.items[kKeyName] = "sk-stored";
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->baseUrlField(), QString::fromStdString(server.baseUrl()));
    server.enqueue(test::reply(401, "{}"));
    page->testButton()->click();
    waitIdle();
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-stored");
    EXPECT_EQ(page->resultLabel()->text(),
              QStringLiteral("Authentication failed (401). Check your API key."));
    EXPECT_FALSE(page->resultOk());
}

TEST_F(SettingsPageTest, PlainHttpToAnotherComputerIsAnExplicitChoice) {
    test::LoopbackHttpServer server;
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->modelField(), QStringLiteral("m"));
    typeInto(page->keyField(), QStringLiteral("sk-typed"));
    // This machine: no choice to make.
    for (const char* url : {"https://example.com/v1", "http://127.0.0.1:9/v1", "http://[::1]:9",
                            "http://LOCALHOST:9/v1"}) {
        typeInto(page->baseUrlField(), QString::fromLatin1(url));
        EXPECT_FALSE(page->plainHttpRow()->isVisible()) << url;
    }
    // Another computer: the choice appears with its warning and is off; testing is refused
    // before anything is sent.
    typeInto(page->baseUrlField(), QStringLiteral("http://192.0.2.9:9/v1"));
    ASSERT_TRUE(page->plainHttpRow()->isVisible());
    EXPECT_FALSE(page->plainHttpBox()->isChecked());
    EXPECT_TRUE(page->plainHttpBox()->accessibleDescription().startsWith(
        QStringLiteral("Warning: plain http sends your API key")));
    page->testButton()->click();
    waitIdle();
    EXPECT_EQ(page->resultLabel()->text().toStdString(), AiClient::kPlainHttpRefused);
    EXPECT_TRUE(page->privacyText()->text().contains(
        QStringLiteral("Plain http:// is used only for this computer")));

    page->plainHttpBox()->click();
    EXPECT_TRUE(page->formPlainHttp());
    page->saveButton()->click();
    waitIdle();
    EXPECT_TRUE(state->ai().settings().allowPlainHttp);
    EXPECT_EQ(state->ai().settings().baseUrl, "http://192.0.2.9:9/v1");
}

TEST_F(SettingsPageTest, ProviderErrorTextIsShownAsWritten) {
    test::LoopbackHttpServer server;
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->baseUrlField(), QString::fromStdString(server.baseUrl()));
    typeInto(page->keyField(), QStringLiteral("sk-typed"));
    server.enqueue(test::reply(400, R"({"error":"<b>Bad</b> <a href='http://x'>request</a>"})"));
    page->testButton()->click();
    waitIdle();
    const QString shown = QStringLiteral(
        "The AI provider returned an error (400): <b>Bad</b> <a href='http://x'>request</a>");
    EXPECT_EQ(page->resultLabel()->text(), shown);
    // What is read out is what is drawn: the markup as text, no link.
    EXPECT_EQ(accessibleName(page->resultLabel()), shown);
}

TEST_F(SettingsPageTest, SaveStoresTheKeyInTheKeyringAndRemoveTakesItAway) {
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->baseUrlField(), QStringLiteral("http://127.0.0.1:9/v1"));
    typeInto(page->keyField(), QStringLiteral(" sk-secret-1 "));

    // While the keychain works on it, the button cannot be pressed twice.
    keychain->gated = true;
    page->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return keychain->waiting == 1; }));
    EXPECT_TRUE(page->saving());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    page->saveButton()->click();
    test::waitForTask(test::SettingsPageAccess::save(*page));
    keychain->gated = false;
    keychain->gate.open();
    waitIdle();
    EXPECT_EQ(keychain->inner.writeCalls, 1);

    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-secret-1");
    EXPECT_EQ(page->keyField()->text(), QString());
    EXPECT_FALSE(page->keyField()->isUndoAvailable());
    EXPECT_EQ(page->saveButton()->text(), QStringLiteral("Saved"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(snackText(page.get()), QStringLiteral("AI copilot settings saved."));
    EXPECT_EQ(state->ai().settings().baseUrl, "http://127.0.0.1:9/v1");
    EXPECT_TRUE(page->keyNote()->isVisible());
    EXPECT_EQ(page->keyNote()->text(), QStringLiteral("· stored in your keyring"));
    EXPECT_EQ(page->keyNote()->property("tone").toString(), QStringLiteral("accent"));
    EXPECT_EQ(page->keyField()->placeholderText(),
              QStringLiteral("Stored — leave blank to keep, or type to replace"));
    ASSERT_TRUE(page->removeKeyButton()->isVisible());
    EXPECT_EQ(accessibleName(page->removeKeyButton()), QStringLiteral("Remove stored key"));
    EXPECT_EQ(page->removeKeyButton()->toolTip(), QStringLiteral("Remove stored key"));

    // An empty field keeps the stored key.
    typeInto(page->modelField(), QStringLiteral("second-model"));
    page->saveButton()->click();
    waitIdle();
    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-secret-1");
    EXPECT_TRUE(page->keyNote()->isVisible());

    // Removing saves the edited form with it.
    typeInto(page->modelField(), QStringLiteral("third-model"));
    page->removeKeyButton()->click();
    waitIdle();
    EXPECT_EQ(keychain->inner.items.count(kKeyName), 0u);
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_EQ(state->ai().settings().model, "third-model");
    EXPECT_FALSE(page->keyNote()->isVisible());
    EXPECT_FALSE(page->removeKeyButton()->isVisible());
    EXPECT_EQ(page->keyField()->placeholderText(), QStringLiteral("Paste your API key"));
    EXPECT_EQ(snackText(page.get()), QStringLiteral("API key removed from secure storage."));

    // The key went nowhere but the keychain: not the preferences, not the log.
    EXPECT_EQ(everythingUnder(home.path()).find("sk-secret-1"), std::string::npos);
}

TEST_F(SettingsPageTest, WithoutAKeychainTheKeyGoesToAnOwnerOnlyFileAndTheNoteSaysSo) {
    keychain->inner.failRead = keychain->inner.failWrite = true;
    open();
    typeInto(page->keyField(), QStringLiteral("sk-file-key"));
    page->saveButton()->click();
    waitIdle();
    EXPECT_TRUE(state->ai().keyInFallbackFile());
    EXPECT_EQ(page->keyNote()->text(),
              QStringLiteral("· stored in a 0600 file (no keychain available)"));
    EXPECT_EQ(page->keyNote()->property("tone").toString(), QStringLiteral("amber"));
    const std::string file = appSupportDir() + "/" + AiKeyStore::kFallbackFileName;
    EXPECT_EQ(readAll(file), "sk-file-key");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A later start finds it there and says so again.
    open();
    EXPECT_EQ(page->keyNote()->text(),
              QStringLiteral("· stored in a 0600 file (no keychain available)"));
}

TEST_F(SettingsPageTest, AKeyThatCannotBeStoredStaysInTheField) {
    keychain->inner.failWrite = true;
    open();
    // The fallback folder cannot be made: a file stands where it should be.
    const std::string support = appSupportDir();
    std::filesystem::create_directories(std::filesystem::path(support).parent_path());
    std::ofstream(support) << "not a folder";
    typeInto(page->keyField(), QStringLiteral("sk-keep-me"));
    page->saveButton()->click();
    waitIdle();
    EXPECT_EQ(page->keyField()->text(), QStringLiteral("sk-keep-me"));
    EXPECT_FALSE(page->resultOk());
    EXPECT_TRUE(
        page->resultLabel()->text().startsWith(QStringLiteral("Could not save settings: ")));
    EXPECT_FALSE(page->resultLabel()->text().contains(QStringLiteral("sk-keep-me")));
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(SettingsPageTest, ShowHideRevealsOnlyTheTypedText) {
    open();
    typeInto(page->keyField(), QStringLiteral("sk-visible"));
    EXPECT_EQ(page->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->keyField()->displayText(), QString(10, QChar(0x2022)));
    EXPECT_EQ(page->showKeyButton()->toolTip(), QStringLiteral("Show"));
    page->showKeyButton()->click();
    EXPECT_FALSE(page->obscureKey());
    EXPECT_EQ(page->keyField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(page->showKeyButton()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(accessibleName(page->showKeyButton()), QStringLiteral("Hide"));
    page->showKeyButton()->click();
    EXPECT_EQ(page->keyField()->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsPageTest, KeyboardAloneWalksTheFormInScreenOrder) {
    keychain->inner.items[kKeyName] = "sk-stored";
    open();
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    page->enableSwitch()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return page->enableSwitch()->hasFocus(); }, 2s));
    const QList<QWidget*> order = {
        page->enableSwitch(), page->providerBox(), page->baseUrlField(),  page->modelField(),
        page->reasoningBox(), page->keyField(),    page->showKeyButton(), page->removeKeyButton(),
        page->saveButton(),   page->testButton(),  page->exportButton()};
    for (int i = 1; i < order.size(); ++i) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
    }
    page->saveButton()->setFocus(Qt::TabFocusReason);
    test::saveShot(page.get(), QStringLiteral("settings-keyboard-focus-light"));
    // Space switches, arrows choose.
    pressKey(page->enableSwitch(), Qt::Key_Space);
    EXPECT_TRUE(page->formEnabled());
    pressKey(page->providerBox(), Qt::Key_Down);
    EXPECT_EQ(page->provider(), AiProvider::openaiCompatible);
    EXPECT_EQ(page->baseUrlField()->text().toStdString(),
              aiProviderDefaultBaseUrl(AiProvider::openaiCompatible));
    pressKey(page->reasoningBox(), Qt::Key_Down);
    EXPECT_EQ(page->formEffort(), ReasoningEffort::medium);
    pressKey(page->showKeyButton(), Qt::Key_Space);
    EXPECT_FALSE(page->obscureKey());
}

TEST_F(SettingsPageTest, ExportWritesTheBundleAndReportsIt) {
    Log::event("something worth reporting");
    open();
    gateReveal = true;
    page->exportButton()->click();
    EXPECT_TRUE(page->exporting());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    page->exportButton()->click();
    test::waitForTask(
        test::SettingsPageAccess::exportDiagnostics(*page));  // a second export does not start
    gateReveal = false;
    revealGate.open();
    waitIdle();
    ASSERT_EQ(revealed.size(), 1u);
    const std::string path = revealed[0];
    EXPECT_EQ(snackText(page.get()),
              QStringLiteral("Diagnostics saved and revealed:\n") + QString::fromStdString(path));
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), appSupportDir());
    EXPECT_EQ(readAll(path).substr(0, 2), "PK");
    EXPECT_TRUE(page->exportButton()->isEnabled());

    // A file where the folder should be: the failure is reported, nothing else changes.
    std::filesystem::remove_all(appSupportDir());
    std::ofstream(appSupportDir()) << "in the way";
    page->exportButton()->click();
    waitIdle();
    EXPECT_TRUE(snackText(page.get()).startsWith(QStringLiteral("Could not export diagnostics: ")));
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(SettingsPageTest, AFlowWhosePageIsGoneStopsSilently) {
    test::LoopbackHttpServer server;
    open();
    test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
    typeInto(page->baseUrlField(), QString::fromStdString(server.baseUrl()));
    typeInto(page->keyField(), QStringLiteral("sk-x"));
    server.enqueue(test::delayedReply(200, "{}", 100));
    auto running = test::SettingsPageAccess::test(*page);
    page.reset();
    test::waitForTask(std::move(running));
    EXPECT_EQ(server.requests().size(), 1u);

    // A save still completes in the state; only the page's part is dropped.
    open();
    typeInto(page->keyField(), QStringLiteral("sk-late"));
    keychain->gated = true;
    page->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return keychain->waiting == 1; }));
    page.reset();
    keychain->gated = false;
    keychain->gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return state->ai().hasKey(); }));
    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-late");
}

// Pictures for review: keychain note with a passed test, fallback note with a failed one.
TEST_F(SettingsPageTest, Screenshots) {
    test::LoopbackHttpServer server;
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
        for (bool fallback : {false, true}) {
            keychain->inner.items.clear();
            keychain->inner.failRead = keychain->inner.failWrite = fallback;
            std::filesystem::remove(appSupportDir() + "/" + AiKeyStore::kFallbackFileName);
            open();
            test::SettingsPageAccess::chooseProvider(*page, AiProvider::openaiCompatible);
            typeInto(page->baseUrlField(),
                     QString::fromStdString(server.baseUrl()) + QStringLiteral("/v1"));
            if (!page->enableSwitch()->isChecked()) pressKey(page->enableSwitch(), Qt::Key_Space);
            typeInto(page->keyField(), QStringLiteral("sk-screenshot"));
            page->saveButton()->click();
            waitIdle();
            server.enqueue(fallback ? test::reply(401, "{}") : test::reply(200, "{}"));
            page->testButton()->click();
            waitIdle();
            typeInto(page->keyField(), QStringLiteral("sk-new"));
            for (SnackBar* bar : page->findChildren<SnackBar*>()) delete bar;
            // The switch has slid all the way.
            EXPECT_TRUE(test::waitUntil(
                [&] { return qFuzzyCompare(page->enableSwitch()->position(), 1.0); }));
            const QString name = fallback ? QStringLiteral("settings-fallback-failed-%1")
                                          : QStringLiteral("settings-keyring-ok-%1");
            EXPECT_TRUE(QFile::exists(test::saveShot(page.get(), name.arg(suffix))));
        }
        // Both operations running: spinners in place of the icons.
        keychain->inner.failRead = keychain->inner.failWrite = false;
        keychain->gated = true;
        page->saveButton()->click();
        server.enqueue(test::delayedReply(200, "{}", 400));
        page->testButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return page->saving() && page->testing(); }));
        EXPECT_TRUE(QFile::exists(
            test::saveShot(page.get(), QStringLiteral("settings-busy-%1").arg(suffix))));
        keychain->gated = false;
        keychain->gate.open();
        waitIdle();
    }
    AppTheme::apply(AppTheme::light());
}

}  // namespace
}  // namespace vantorra

#include "settings_page_test.moc"
