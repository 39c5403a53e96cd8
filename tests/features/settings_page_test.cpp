/*
 * Drives a shown SettingsPage through its own controls and checks both what it displays and what
 * reached the state, the keychain, the files on disk and a loopback HTTP server. The fixture's
 * open() starts an AppState over a home and a fake keychain that outlive it, so a second open()
 * acts as a restart over the same stored data. Form then looks controls up by accessible name or
 * caption, helpers such as typeInto and choose imitate a user, and waitIdle() lets running
 * operations finish before results are read. Signals named opened hold a keychain write or a
 * diagnostics reveal midway, so that busy buttons and a page destroyed during its work can be
 * observed.
 */
#include "features/settings/settings_page.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/snack_bar.h"
#include "elements/toggle_switch.h"
#include "features/app_shell.h"
#include "features/screen_test_support.h"
#include "platform/app_dirs.h"
#include "services/ai/ai_client.h"
#include "services/ai/ai_key_store.h"
#include "services/api_log.h"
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
#include <QLabel>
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
    // The gate remembers nothing: an emission resumes the coroutines awaiting it at that moment,
    // and one that arrives later waits for the next emission. Tests therefore clear the matching
    // flag before they call this.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

}  // namespace vantorra::settings_test

namespace vantorra {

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
    // Read once, when a write begins. Clearing it lets later writes through but does not release
    // one already suspended; that takes gate.open().
    bool gated = false;
    // Number of writes suspended at the gate right now. Tests poll it until it is 1, which proves
    // that a save has got as far as the keychain.
    int waiting = 0;

    // Reads are not held by the gate, nor are removals, so a page can be opened and a key looked
    // up while writes are gated.
    QCoro::Task<CredentialRead> read(std::string key) override {
        return inner.read(std::move(key));
    }
    // The key and value are taken by value, so they live in the coroutine frame and are still
    // valid when the write resumes after the gate. Nothing reaches inner before that, so its
    // contents and its write count stay unchanged while waiting.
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
    // A widget without an accessibility interface gives an empty list, which then fails the
    // caller's comparison instead of crashing here.
    if (!iface) return out;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        out << other->text(QAccessible::Name);
    return out;
}

using vantorra::test::readAll;

// Every file under `root`, read whole.
std::string everythingUnder(const std::string& root) {
    std::string all;
    // Files are joined in whatever order the iterator yields, with no separator between them. The
    // result can answer whether a text occurs somewhere, but not where.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) all += readAll(e.path().string());
    return all;
}

// Selecting everything first makes insert() replace the old text rather than add to it.
// QLineEdit::setText() would not do in its place, because it emits textChanged but not textEdited.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->insert(text);  // emits textEdited, as typing does
}

// Both events are sent directly to `w` and handled before this returns, so callers can check the
// outcome at once. The release matters for Space, since a Qt button clicks when the key comes up,
// not when it goes down. For Tab the release still goes to `w`, although the press has moved the
// focus on.
void pressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// An earlier message may still exist as a widget, so the last bar in the list is the one that
// counts. With no bar the result is an empty string, which matches none of the messages the tests
// expect.
QString snackText(QWidget* window) {
    const auto bars = window->findChildren<SnackBar*>();
    return bars.isEmpty() ? QString() : bars.last()->message();
}

// The one control under `root` named `a` or `b`: a button named after what it does next.
template <typename T>
T* namedEither(QWidget* root, const QString& a, const QString& b) {
    std::vector<T*> found;
    for (T* w : root->findChildren<T*>()) {
        const QString name = accessibleName(w);
        if (name == a || name == b) found.push_back(w);
    }
    // gtest's fatal ASSERT macros need a function returning void, so this uses EXPECT and hands
    // back nullptr when there is not exactly one match. Hidden widgets count as matches too.
    EXPECT_EQ(found.size(), 1U) << a.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}

// The shown label under `root` that says `text` (whole, or within it); nullptr when none.
QLabel* shownLabel(QWidget* root, const QString& text, bool whole = true) {
    // isVisible() is true only when the label and its ancestors are shown, so the page must be on
    // screen before this can find anything. The first match is returned, even if several labels
    // carry the text.
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && (whole ? l->text() == text : l->text().contains(text))) return l;
    return nullptr;
}

// The page's controls as a user or an assistive tool finds them: by name, drop-downs by their
// caption, texts by what they say.
struct Form {
    // Not owned. Every accessor searches this tree afresh and nothing is cached, but the pointer
    // itself goes stale when the page is replaced, so a Form must not be kept across open().
    QWidget* root;

    template <typename T>
    T* named(const char* name) const {
        return test::findByAccessibleName<T>(root, QString::fromUtf8(name));
    }
    ToggleSwitch* enable() const { return named<ToggleSwitch>("Enable AI copilot"); }
    QComboBox* providerBox() const {
        return test::findLabelledBy<QComboBox>(root, QStringLiteral("Provider"));
    }
    QLineEdit* baseUrl() const { return named<QLineEdit>("Base URL"); }
    QCheckBox* plainHttp() const { return named<QCheckBox>("Allow plain http to this server"); }
    QLineEdit* model() const { return named<QLineEdit>("Model"); }
    QComboBox* effortBox() const {
        return test::findLabelledBy<QComboBox>(root, QStringLiteral("Reasoning effort (thinking)"));
    }
    QLineEdit* key() const { return named<QLineEdit>("API key"); }
    QToolButton* showKey() const {
        return namedEither<QToolButton>(root, QStringLiteral("Show"), QStringLiteral("Hide"));
    }
    QToolButton* removeKey() const { return named<QToolButton>("Remove stored key"); }
    QPushButton* save() const {
        return namedEither<QPushButton>(root, QStringLiteral("Save settings"),
                                        QStringLiteral("Saved"));
    }
    QPushButton* testButton() const { return named<QPushButton>("Test connection"); }
    QPushButton* exportButton() const { return named<QPushButton>("Export diagnostics"); }
    // The banner's words, and the note on where the key is kept.
    QLabel* result() const { return root->findChild<QLabel*>(QStringLiteral("resultText")); }
    QLabel* keyNote() const { return root->findChild<QLabel*>(QStringLiteral("keyNote")); }
    QLabel* privacy() const {
        return shownLabel(root, QStringLiteral("never the contents of your files"), false);
    }
    // Save, test and export each disable their own button while they run, so three enabled buttons
    // mean that none of them is in progress. Right after a click this is meaningful only because
    // the click disables the button before it returns; otherwise a wait could end before the work
    // had begun.
    bool idle() const {
        return save()->isEnabled() && testButton()->isEnabled() && exportButton()->isEnabled();
    }
};

// Picks `text` from a drop-down's list, as a user does.
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // A failed ASSERT leaves this helper alone, not the test that called it; the test goes on with
    // the drop-down unchanged.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand. Without it, code that reacts to a user's pick would not run.
    Q_EMIT box->activated(index);
}

// Takes the list text from aiProviderLabel() rather than a literal, so tests name the provider by
// its enum value and fail in choose() if the list has no such entry.
void chooseProvider(const Form& form, AiProvider provider) {
    choose(form.providerBox(), coreText(aiProviderLabel(provider)));
}

struct SettingsPageTest : ::testing::Test {
    UiHome home;
    // Shared with the services of every AppState that open() starts, and kept by the fixture
    // across them, so a key saved before a second open() is still there after it.
    std::shared_ptr<GatedKeychain> keychain = std::make_shared<GatedKeychain>();
    // Declared before the page on purpose of order: members are destroyed in reverse, so the page
    // goes before the state it was built on.
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsPage> page;
    std::vector<std::string> revealed;
    settings_test::Gate revealGate;
    // Checked when a reveal starts, as GatedKeychain checks its own flag. Set it before pressing
    // export, and clear it before opening revealGate.
    bool gateReveal = false;

    void SetUp() override { Log::bootstrap(); }

    // This home's services with the gated keychain.
    HostServices services() const {
        // Everything comes from the home's own services except the credential store, which is
        // swapped so that tests can see, fail or delay keychain calls.
        HostServices s = home.services();
        s.credentials = keychain;
        return s;
    }

    // Starts the program over the stored preferences and keychain, and opens the page.
    void open() {
        // The old page was built on the old state, so it has to go before the assignment below
        // destroys that state. Unsaved text in the form is lost with it; the home and the keychain
        // stay.
        page.reset();
        state = test::waitForTask(AppState::bootstrap(services()));
        page = std::make_unique<SettingsPage>(*state, services());
        // Replaces the real reveal action, so an export records its path in `revealed` instead of
        // opening a window outside the test.
        page->setDiagnosticsReveal(
            [this](std::string path) -> QCoro::Task<void> { return record(std::move(path)); });
        page->resize(900, 1300);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // Stands in for the file manager; waits for the gate when asked to, so a running export
    // can be caught.
    QCoro::Task<void> record(std::string path) {
        // The path is stored after the wait, so `revealed` stays empty for as long as the export
        // is held here.
        if (gateReveal) co_await qCoro(&revealGate, &settings_test::Gate::opened);
        revealed.push_back(std::move(path));
    }

    // Provider, switch and effort all differ from what a first open shows (OpenRouter, off, Low),
    // so a form that failed to take these settings over is noticed.
    static AiSettings custom(const std::string& baseUrl) {
        AiSettings s;
        s.enabled = true;
        s.provider = AiProvider::openaiCompatible;
        s.baseUrl = baseUrl;
        s.model = "test-model";
        s.reasoningEffort = ReasoningEffort::high;
        return s;
    }

    // Built anew on each call, so it refers to the current page even after open() has replaced it.
    // It needs a page: after page.reset() there is no tree to search.
    Form ui() const { return Form{page.get()}; }

    void waitIdle() {
        ASSERT_TRUE(test::waitUntil([&] { return ui().idle(); }));
    }
};

// Nothing has been saved in this home yet, so the stored settings are the defaults: OpenRouter
// with its own URL and model, switched off, effort Low and no key. The key note, the remove button
// and the result banner must therefore be hidden.
TEST_F(SettingsPageTest, FirstOpenShowsTheStoredSettingsAndNamesEveryControl) {
    open();
    EXPECT_EQ(ui().providerBox()->currentText(), QStringLiteral("OpenRouter"));
    EXPECT_EQ(ui().baseUrl()->text().toStdString(),
              aiProviderDefaultBaseUrl(AiProvider::openrouter));
    EXPECT_EQ(ui().model()->text().toStdString(), aiProviderDefaultModel(AiProvider::openrouter));
    EXPECT_FALSE(ui().enable()->isChecked());
    EXPECT_EQ(ui().effortBox()->currentText(), QStringLiteral("Low"));
    EXPECT_EQ(ui().key()->text(), QString());
    EXPECT_EQ(ui().key()->placeholderText(), QStringLiteral("Paste your API key"));
    EXPECT_EQ(ui().key()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ui().keyNote()->isVisible());
    EXPECT_FALSE(ui().removeKey()->isVisible());
    EXPECT_FALSE(ui().result()->isVisible());
    EXPECT_EQ(ui().save()->text(), QStringLiteral("Save settings"));
    EXPECT_TRUE(ui().privacy()->text().contains(
        QStringLiteral("Your API key is stored in your keyring and")));
    const QString baseUrlNote = QStringLiteral(
        "Enter the base URL up to /v1 (e.g. https://openrouter.ai/api/v1). Don't add "
        "/chat/completions — we append it. Only /v1-style endpoints for now.");
    EXPECT_NE(shownLabel(page.get(), baseUrlNote), nullptr);
    EXPECT_EQ(ui().baseUrl()->accessibleDescription(), baseUrlNote);

    // Drop-downs and fields carry their label as name and are labelled by it; on Linux a
    // drop-down reports its current choice as its name and the label through the relation.
    for (const char* name :
         {"Provider", "Base URL", "Model", "Reasoning effort (thinking)", "API key"}) {
        QWidget* widget = test::findLabelledBy(page.get(), QString::fromUtf8(name));
        // Fatal, because the next lines dereference the widget.
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(name));
        EXPECT_EQ(labelledBy(widget), QStringList{QString::fromUtf8(name)});
    }
    // Fields are found by their name; the buttons too.
    EXPECT_EQ(labelledBy(ui().baseUrl()), QStringList{QStringLiteral("Base URL")});
    EXPECT_EQ(labelledBy(ui().key()), QStringList{QStringLiteral("API key")});
    for (const char* name :
         {"Enable AI copilot", "Show", "Save settings", "Test connection", "Export diagnostics"})
        EXPECT_NE(test::findByAccessibleName<QAbstractButton>(page.get(), QString::fromUtf8(name)),
                  nullptr);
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
    // The page opens on OpenRouter and that case comes last, so each pass is a real change of
    // provider.
    for (const Case& c : cases) {
        chooseProvider(ui(), c.provider);
        const QString description = QString::fromUtf8(c.description);
        EXPECT_NE(shownLabel(page.get(), description), nullptr) << c.description;
        EXPECT_EQ(ui().providerBox()->accessibleDescription(), description);
        // The hint shows the chosen provider's default address whatever text the field holds, so
        // it remains a guide once the user clears the field.
        EXPECT_EQ(ui().baseUrl()->placeholderText().toStdString(),
                  aiProviderDefaultBaseUrl(c.provider));
        EXPECT_EQ(ui().model()->placeholderText().toStdString(),
                  aiProviderDefaultModel(c.provider));
    }
}

// A field is replaced when its trimmed text is empty or equals the old provider's default, and URL
// and model are judged separately. For instance, the OpenRouter URL with two spaces before and one
// after trims to the default and becomes the Anthropic one, while a typed gateway URL matches
// nothing and stays even though the default model beside it is exchanged.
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
        // The previous case left the form on the Anthropic-compatible provider, so each case first
        // goes back to OpenRouter. Whatever that switch puts into the fields is overwritten by the
        // two setText() calls that follow.
        chooseProvider(ui(), AiProvider::openrouter);
        ui().baseUrl()->setText(QString::fromStdString(c.base));
        ui().model()->setText(QString::fromStdString(c.model));
        chooseProvider(ui(), AiProvider::anthropicCompatible);
        EXPECT_EQ(ui().providerBox()->currentText(), QStringLiteral("Anthropic-compatible"));
        EXPECT_EQ(ui().baseUrl()->text().toStdString(), c.wantBase);
        EXPECT_EQ(ui().model()->text().toStdString(), c.wantModel);
    }
    // Sent by hand without touching the current index. An index of -1 has no entry behind it, so
    // the provider and the URL left by the last case must both stand.
    Q_EMIT ui().providerBox()->activated(-1);  // no choice: nothing happens
    EXPECT_EQ(ui().providerBox()->currentText(), QStringLiteral("Anthropic-compatible"));
    EXPECT_EQ(ui().baseUrl()->text().toStdString(), anBase);
}

// The form compares itself with the values it was last filled from, not with the present state.
// That is why it can tell a user's edit from a change made elsewhere, and why undoing the edit
// makes it follow the state again.
TEST_F(SettingsPageTest, HydrationFollowsTheStateOnlyWhileTheFormIsUnedited) {
    open();
    // Untouched: settings saved elsewhere reach the form.
    test::waitForTask(state->saveAiSettings(custom("http://a.example/v1"), std::nullopt));
    EXPECT_EQ(ui().providerBox()->currentText(), QStringLiteral("OpenAI-compatible"));
    EXPECT_EQ(ui().baseUrl()->text(), QStringLiteral("http://a.example/v1"));
    EXPECT_EQ(ui().model()->text(), QStringLiteral("test-model"));
    EXPECT_TRUE(ui().enable()->isChecked());
    EXPECT_EQ(ui().effortBox()->currentText(), QStringLiteral("High"));

    // Edited (untrimmed text counts as an edit): later changes elsewhere leave the form alone.
    typeInto(ui().baseUrl(), QStringLiteral("http://a.example/v1 "));
    typeInto(ui().key(), QStringLiteral("sk-typed"));
    // From here the state holds the b.example address while the form was last filled from
    // a.example. The gap is what the last part of the test closes.
    test::waitForTask(state->saveAiSettings(custom("http://b.example/v1"), std::nullopt));
    EXPECT_EQ(ui().baseUrl()->text(), QStringLiteral("http://a.example/v1 "));
    EXPECT_EQ(ui().key()->text(), QStringLiteral("sk-typed"));

    // Back to what it was filled from: it follows again; the key field is never touched.
    typeInto(ui().baseUrl(), QStringLiteral("http://a.example/v1"));
    // The save above has already notified, so the form needs another notification to look at the
    // state again, and a navigation change gives one. The key field still holds typed text at this
    // point, which shows that a typed key does not count as an edit of the form.
    state->setNav(3);  // any notification
    EXPECT_EQ(ui().baseUrl()->text(), QStringLiteral("http://b.example/v1"));
    EXPECT_EQ(ui().key()->text(), QStringLiteral("sk-typed"));
}

// Leaving the page takes the whole shell, so this test builds one instead of calling open(). The
// shell is a local declared after the state was started, and so is destroyed before it.
TEST_F(SettingsPageTest, UnsavedEditsAndTypedKeySurviveLeavingThePage) {
    state = test::waitForTask(AppState::bootstrap(services()));
    AppShell shell(*state, services());
    shell.resize(1240, 900);
    shell.show();
    state->setNav(3);
    auto* settings = shell.findChild<SettingsPage*>();
    ASSERT_NE(settings, nullptr);
    const Form form{settings};
    chooseProvider(form, AiProvider::openaiCompatible);
    typeInto(form.model(), QStringLiteral("edited-model"));
    pressKey(form.enable(), Qt::Key_Space);
    typeInto(form.key(), QStringLiteral("sk-unsaved"));
    // Visits the other three places and returns to 3, the settings page. The same Form pointer is
    // used afterwards, so the page widget itself has to survive the trip, not just its values.
    for (int nav : {0, 1, 2, 3}) state->setNav(nav);
    EXPECT_EQ(form.providerBox()->currentText(), QStringLiteral("OpenAI-compatible"));
    EXPECT_EQ(form.model()->text(), QStringLiteral("edited-model"));
    EXPECT_TRUE(form.enable()->isChecked());
    EXPECT_EQ(form.key()->text(), QStringLiteral("sk-unsaved"));
    EXPECT_EQ(state->ai().settings(), AiSettings::defaults());  // nothing took effect
}

// Two leftovers follow different rules. The word Saved goes away as soon as the form is edited,
// while the result banner stays through text edits and the switch and disappears when an entry is
// picked from a drop-down.
TEST_F(SettingsPageTest, EditsResetSavedAndOnlyTheChoicesHideTheBanner) {
    open();
    ui().save()->click();
    waitIdle();
    EXPECT_EQ(ui().save()->text(), QStringLiteral("Saved"));
    typeInto(ui().model(), QStringLiteral("other"));
    EXPECT_EQ(ui().save()->text(), QStringLiteral("Save settings"));

    ui().testButton()->click();  // no key anywhere: a red banner
    waitIdle();
    ASSERT_TRUE(ui().result()->isVisible());
    typeInto(ui().baseUrl(), QStringLiteral("http://elsewhere/v1"));
    EXPECT_TRUE(ui().result()->isVisible());
    ui().enable()->click();
    EXPECT_TRUE(ui().result()->isVisible());
    ui().effortBox()->setCurrentIndex(0);
    // setCurrentIndex() alone does not emit activated, so the pick is completed by hand, as in
    // choose().
    Q_EMIT ui().effortBox()->activated(0);
    EXPECT_EQ(ui().effortBox()->currentText(), QStringLiteral("Off"));
    EXPECT_FALSE(ui().result()->isVisible());
}

// The key used for a test is the typed one if there is any, else the stored one, else the test is
// refused with a message. The three cases run in the order missing, typed, stored, with a restart
// before the last.
TEST_F(SettingsPageTest, TestConnectionWithTypedStoredAndMissingKey) {
    test::LoopbackHttpServer server;
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().baseUrl(), QString::fromStdString(server.baseUrl()));
    typeInto(ui().model(), QStringLiteral("m"));

    // Missing: no request at all.
    ui().testButton()->click();
    waitIdle();
    EXPECT_EQ(ui().result()->text(),
              QStringLiteral("Enter an API key first (or save one) before testing."));
    EXPECT_EQ(ui().result()->property("tone").toString(), QStringLiteral("error"));
    EXPECT_TRUE(server.requests().empty());

    // Typed: used as it is, not stored. A second press while it runs does nothing.
    server.enqueue(test::delayedReply(200, "{}", 200));
    typeInto(ui().key(), QStringLiteral("  sk-typed  "));
    ui().testButton()->click();
    EXPECT_FALSE(ui().testButton()->isEnabled());
    EXPECT_FALSE(ui().result()->isVisible());
    // QAbstractButton::click() does nothing on a disabled button. The accessibility route is tried
    // as well, since an assistive tool presses the button through a separate call.
    ui().testButton()->click();
    EXPECT_FALSE(test::doAccessibleAction(ui().testButton()));
    waitIdle();
    // Exactly one request in total, so neither the attempt without a key nor the two extra presses
    // sent anything.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/chat/completions");
    // The spaces typed around the key are trimmed; left in, they would become part of the header.
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-typed");
    EXPECT_EQ(ui().result()->text(), QStringLiteral("Connection OK — the endpoint responded."));
    EXPECT_EQ(ui().result()->property("tone").toString(), QStringLiteral("accent"));
    EXPECT_TRUE(ui().testButton()->isEnabled());
    EXPECT_TRUE(keychain->inner.items.empty());
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_EQ(state->ai().settings(), AiSettings::defaults());  // the unsaved form was tested

    // Stored: the field is empty, the stored key is read.
    keychain->inner.items[kKeyName] = "sk-stored";
    // Opens again so that the program starts with the key already in the keychain. The earlier
    // form was never saved, so provider and URL have to be entered once more.
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().baseUrl(), QString::fromStdString(server.baseUrl()));
    server.enqueue(test::reply(401, "{}"));
    ui().testButton()->click();
    waitIdle();
    // The server keeps the earlier request in its list, so the newest one is at the back.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-stored");
    EXPECT_EQ(ui().result()->text(),
              QStringLiteral("Authentication failed (401). Check your API key."));
    EXPECT_EQ(ui().result()->property("tone").toString(), QStringLiteral("error"));
}

TEST_F(SettingsPageTest, PlainHttpToAnotherComputerIsAnExplicitChoice) {
    test::LoopbackHttpServer server;
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().model(), QStringLiteral("m"));
    typeInto(ui().key(), QStringLiteral("sk-typed"));
    // This machine: no choice to make.
    for (const char* url : {"https://example.com/v1", "http://127.0.0.1:9/v1", "http://[::1]:9",
                            "http://LOCALHOST:9/v1"}) {
        // The https address passes because of its scheme, although its host is elsewhere. The http
        // ones pass because of their host: the IPv4 and IPv6 loopback addresses and localhost,
        // whose letter case does not matter.
        typeInto(ui().baseUrl(), QString::fromLatin1(url));
        EXPECT_FALSE(ui().plainHttp()->isVisible()) << url;
    }
    // Another computer: the choice appears with its warning and is off; testing is refused
    // before anything is sent.
    typeInto(ui().baseUrl(), QStringLiteral("http://192.0.2.9:9/v1"));
    ASSERT_TRUE(ui().plainHttp()->isVisible());
    EXPECT_FALSE(ui().plainHttp()->isChecked());
    EXPECT_TRUE(ui().plainHttp()->accessibleDescription().startsWith(
        QStringLiteral("Warning: plain http sends your API key")));
    EXPECT_NE(
        shownLabel(page.get(), QStringLiteral("Warning: plain http sends your API key"), false),
        nullptr);
    ui().testButton()->click();
    waitIdle();
    EXPECT_EQ(ui().result()->text().toStdString(), AiClient::kPlainHttpRefused);
    EXPECT_TRUE(ui().privacy()->text().contains(
        QStringLiteral("Plain http:// is used only for this computer")));

    ui().plainHttp()->click();
    EXPECT_TRUE(ui().plainHttp()->isChecked());
    // The consent is part of the saved settings, together with the address it was given for.
    ui().save()->click();
    waitIdle();
    EXPECT_TRUE(state->ai().settings().allowPlainHttp);
    EXPECT_EQ(state->ai().settings().baseUrl, "http://192.0.2.9:9/v1");
}

TEST_F(SettingsPageTest, ProviderErrorTextIsShownAsWritten) {
    test::LoopbackHttpServer server;
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().baseUrl(), QString::fromStdString(server.baseUrl()));
    typeInto(ui().key(), QStringLiteral("sk-typed"));
    server.enqueue(test::reply(400, R"({"error":"<b>Bad</b> <a href='http://x'>request</a>"})"));
    ui().testButton()->click();
    waitIdle();
    const QString shown = QStringLiteral(
        "The AI provider returned an error (400): <b>Bad</b> <a href='http://x'>request</a>");
    // QLabel::text() returns the string as it was set, even when the label would render it as rich
    // text. This check alone could not tell drawn markup from plain characters; the accessible
    // name below does.
    EXPECT_EQ(ui().result()->text(), shown);
    // What is read out is what is drawn: the markup as text, no link.
    EXPECT_EQ(accessibleName(ui().result()), shown);
}

TEST_F(SettingsPageTest, SaveStoresTheKeyInTheKeyringAndRemoveTakesItAway) {
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().baseUrl(), QStringLiteral("http://127.0.0.1:9/v1"));
    typeInto(ui().key(), QStringLiteral(" sk-secret-1 "));

    // While the keychain works on it, the button cannot be pressed twice.
    keychain->gated = true;
    ui().save()->click();
    // Waits until the save is suspended inside the keychain write, so the checks that follow look
    // at a save truly in progress.
    ASSERT_TRUE(test::waitUntil([&] { return keychain->waiting == 1; }));
    EXPECT_FALSE(ui().save()->isEnabled());
    ui().save()->click();
    EXPECT_FALSE(test::doAccessibleAction(ui().save()));
    // Flag first, then gate. The waiting write is released by the signal alone, and any write that
    // comes later finds the flag cleared and does not stop.
    keychain->gated = false;
    keychain->gate.open();
    waitIdle();
    // The two extra presses during the save must not have led to a second write.
    EXPECT_EQ(keychain->inner.writeCalls, 1);

    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-secret-1");
    EXPECT_EQ(ui().key()->text(), QString());
    // Clearing the text is not enough: with an undo history left, Ctrl+Z in the field would bring
    // the key back.
    EXPECT_FALSE(ui().key()->isUndoAvailable());
    EXPECT_EQ(ui().save()->text(), QStringLiteral("Saved"));
    EXPECT_TRUE(ui().save()->isEnabled());
    EXPECT_EQ(snackText(page.get()), QStringLiteral("AI copilot settings saved."));
    EXPECT_EQ(state->ai().settings().baseUrl, "http://127.0.0.1:9/v1");
    EXPECT_TRUE(ui().keyNote()->isVisible());
    EXPECT_EQ(ui().keyNote()->text(), QStringLiteral("· stored in your keyring"));
    EXPECT_EQ(ui().keyNote()->property("tone").toString(), QStringLiteral("accent"));
    EXPECT_EQ(ui().key()->placeholderText(),
              QStringLiteral("Stored — leave blank to keep, or type to replace"));
    ASSERT_TRUE(ui().removeKey()->isVisible());
    EXPECT_EQ(accessibleName(ui().removeKey()), QStringLiteral("Remove stored key"));
    EXPECT_EQ(ui().removeKey()->toolTip(), QStringLiteral("Remove stored key"));

    // An empty field keeps the stored key.
    typeInto(ui().model(), QStringLiteral("second-model"));
    ui().save()->click();
    waitIdle();
    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-secret-1");
    EXPECT_TRUE(ui().keyNote()->isVisible());

    // Removing saves the edited form with it.
    typeInto(ui().model(), QStringLiteral("third-model"));
    // The model was edited but not saved, so the check on the stored model below shows that
    // removal carries the form along.
    ui().removeKey()->click();
    waitIdle();
    EXPECT_EQ(keychain->inner.items.count(kKeyName), 0u);
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_EQ(state->ai().settings().model, "third-model");
    EXPECT_FALSE(ui().keyNote()->isVisible());
    EXPECT_FALSE(ui().removeKey()->isVisible());
    EXPECT_EQ(ui().key()->placeholderText(), QStringLiteral("Paste your API key"));
    EXPECT_EQ(snackText(page.get()), QStringLiteral("API key removed from secure storage."));

    // The key went nowhere but the keychain: not the preferences, not the log.
    EXPECT_EQ(everythingUnder(home.path()).find("sk-secret-1"), std::string::npos);
}

TEST_F(SettingsPageTest, WithoutAKeychainTheKeyGoesToAnOwnerOnlyFileAndTheNoteSaysSo) {
    // Reads fail as well as writes, so the second open() cannot learn of the key from the keychain
    // and has to find the file.
    keychain->inner.failRead = keychain->inner.failWrite = true;
    open();
    typeInto(ui().key(), QStringLiteral("sk-file-key"));
    ui().save()->click();
    waitIdle();
    EXPECT_TRUE(state->ai().keyInFallbackFile());
    EXPECT_EQ(ui().keyNote()->text(),
              QStringLiteral("· stored in a 0600 file (no keychain available)"));
    EXPECT_EQ(ui().keyNote()->property("tone").toString(), QStringLiteral("amber"));
    const std::string file = appSupportDir() + "/" + AiKeyStore::kFallbackFileName;
    EXPECT_EQ(readAll(file), "sk-file-key");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A later start finds it there and says so again.
    open();
    EXPECT_EQ(ui().keyNote()->text(),
              QStringLiteral("· stored in a 0600 file (no keychain available)"));
}

// With both the keychain and the fallback file out of reach, the text field is the one place that
// still holds the key, so a failed save must not clear it.
TEST_F(SettingsPageTest, AKeyThatCannotBeStoredStaysInTheField) {
    keychain->inner.failWrite = true;
    open();
    // The fallback folder cannot be made: a file stands where it should be.
    const std::string support = appSupportDir();
    // The parent folder must exist, or the stream below would fail to create the blocking file
    // without reporting it. The stream is a temporary, so the file is closed before the save
    // starts.
    std::filesystem::create_directories(std::filesystem::path(support).parent_path());
    std::ofstream(support) << "not a folder";
    typeInto(ui().key(), QStringLiteral("sk-keep-me"));
    ui().save()->click();
    waitIdle();
    EXPECT_EQ(ui().key()->text(), QStringLiteral("sk-keep-me"));
    EXPECT_EQ(ui().result()->property("tone").toString(), QStringLiteral("error"));
    EXPECT_TRUE(ui().result()->text().startsWith(QStringLiteral("Could not save settings: ")));
    // The message gives the reason for the failure but must not quote the key, since a banner is
    // plainly readable on screen.
    EXPECT_FALSE(ui().result()->text().contains(QStringLiteral("sk-keep-me")));
    EXPECT_TRUE(ui().save()->isEnabled());
}

TEST_F(SettingsPageTest, ShowHideRevealsOnlyTheTypedText) {
    open();
    typeInto(ui().key(), QStringLiteral("sk-visible"));
    EXPECT_EQ(ui().key()->echoMode(), QLineEdit::Password);
    // The typed key has 10 characters, so the masked field shows 10 bullets (U+2022).
    EXPECT_EQ(ui().key()->displayText(), QString(10, QChar(0x2022)));
    EXPECT_EQ(ui().showKey()->toolTip(), QStringLiteral("Show"));
    ui().showKey()->click();
    EXPECT_EQ(ui().key()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(ui().showKey()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(accessibleName(ui().showKey()), QStringLiteral("Hide"));
    ui().showKey()->click();
    EXPECT_EQ(ui().key()->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsPageTest, KeyboardAloneWalksTheFormInScreenOrder) {
    // Tab skips hidden widgets, and the remove button is shown only when a key is stored. Without
    // this line the walk would miss one stop.
    keychain->inner.items[kKeyName] = "sk-stored";
    open();
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    ui().enable()->setFocus();
    // hasFocus() needs an active window, and activation may arrive late, so the test waits up to
    // two seconds before the first Tab.
    ASSERT_TRUE(test::waitUntil([&] { return ui().enable()->hasFocus(); }, 2s));
    const QList<QWidget*> order = {ui().enable(),     ui().providerBox(), ui().baseUrl(),
                                   ui().model(),      ui().effortBox(),   ui().key(),
                                   ui().showKey(),    ui().removeKey(),   ui().save(),
                                   ui().testButton(), ui().exportButton()};
    for (int i = 1; i < order.size(); ++i) {
        // Sent to whichever widget has the focus now, not to the one expected. Eleven controls
        // make ten steps, and a wrong step is reported by its number while the walk goes on.
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
    }
    ui().save()->setFocus(Qt::TabFocusReason);
    test::saveShot(page.get(), QStringLiteral("settings-keyboard-focus-light"));
    // Space switches, arrows choose.
    pressKey(ui().enable(), Qt::Key_Space);
    EXPECT_TRUE(ui().enable()->isChecked());
    // On a closed drop-down, Down moves to the next entry and counts as a user's choice. The URL
    // still held the OpenRouter default, so the switch replaces it, just as it does after a pick
    // from the list.
    pressKey(ui().providerBox(), Qt::Key_Down);
    EXPECT_EQ(ui().providerBox()->currentText(), QStringLiteral("OpenAI-compatible"));
    EXPECT_EQ(ui().baseUrl()->text().toStdString(),
              aiProviderDefaultBaseUrl(AiProvider::openaiCompatible));
    pressKey(ui().effortBox(), Qt::Key_Down);
    EXPECT_EQ(ui().effortBox()->currentText(), QStringLiteral("Medium"));
    pressKey(ui().showKey(), Qt::Key_Space);
    EXPECT_EQ(ui().key()->echoMode(), QLineEdit::Normal);
}

TEST_F(SettingsPageTest, ExportWritesTheBundleAndReportsIt) {
    Log::event("something worth reporting");
    open();
    // Holds the export at its reveal step, so it is still running when the second press comes.
    gateReveal = true;
    ui().exportButton()->click();
    EXPECT_FALSE(ui().exportButton()->isEnabled());
    ui().exportButton()->click();  // a second export does not start
    EXPECT_FALSE(test::doAccessibleAction(ui().exportButton()));
    // Works wherever the export has got to: a reveal already waiting is resumed by the signal, and
    // one not yet reached finds the flag cleared and passes straight through.
    gateReveal = false;
    revealGate.open();
    waitIdle();
    ASSERT_EQ(revealed.size(), 1u);
    const std::string path = revealed[0];
    EXPECT_EQ(snackText(page.get()),
              QStringLiteral("Diagnostics saved and revealed:\n") + QString::fromStdString(path));
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), appSupportDir());
    // A zip archive begins with the two bytes PK.
    EXPECT_EQ(readAll(path).substr(0, 2), "PK");
    EXPECT_TRUE(ui().exportButton()->isEnabled());

    // A file where the folder should be: the failure is reported, nothing else changes.
    std::filesystem::remove_all(appSupportDir());
    std::ofstream(appSupportDir()) << "in the way";
    ui().exportButton()->click();
    waitIdle();
    EXPECT_TRUE(snackText(page.get()).startsWith(QStringLiteral("Could not export diagnostics: ")));
    // Still the one path from before, so a failed export does not get as far as the reveal.
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(SettingsPageTest, AFlowWhosePageIsGoneStopsSilently) {
    test::LoopbackHttpServer server;
    open();
    chooseProvider(ui(), AiProvider::openaiCompatible);
    typeInto(ui().baseUrl(), QString::fromStdString(server.baseUrl()));
    typeInto(ui().key(), QStringLiteral("sk-x"));
    server.enqueue(test::delayedReply(200, "{}", 100));
    // The wait below ends when the log holds an entry, so it proves something only if the log is
    // empty now.
    ASSERT_TRUE(ApiLog::bundleEntries().empty());
    ui().testButton()->click();
    // Destroys the page while the delayed reply is still on its way, leaving the flow to resume
    // without the page that started it.
    page.reset();
    // The call is logged once its reply is in; the flow ends in that same step.
    ASSERT_TRUE(test::waitUntil([] { return !ApiLog::bundleEntries().empty(); }));
    EXPECT_EQ(server.requests().size(), 1u);

    // A save still completes in the state; only the page's part is dropped.
    open();
    typeInto(ui().key(), QStringLiteral("sk-late"));
    keychain->gated = true;
    ui().save()->click();
    ASSERT_TRUE(test::waitUntil([&] { return keychain->waiting == 1; }));
    // The save is suspended in the keychain at this point. The state stays alive, so the write can
    // finish and the key can be recorded there.
    page.reset();
    keychain->gated = false;
    keychain->gate.open();
    // waitIdle() cannot be used because there are no buttons left to look at, so the state itself
    // is asked.
    ASSERT_TRUE(test::waitUntil([&] { return state->ai().hasKey(); }));
    EXPECT_EQ(keychain->inner.items[kKeyName], "sk-late");
}

// Pictures for review: keychain note with a passed test, fallback note with a failed one.
TEST_F(SettingsPageTest, Screenshots) {
    test::LoopbackHttpServer server;
    // Makes three pictures per theme: the keyring case, the fallback case and one with both
    // operations running.
    for (bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
        for (bool fallback : {false, true}) {
            // The home and the keychain last through all passes, so the key has to be removed from
            // both places. Otherwise a later pass would start with the key that the previous one
            // saved.
            keychain->inner.items.clear();
            keychain->inner.failRead = keychain->inner.failWrite = fallback;
            std::filesystem::remove(appSupportDir() + "/" + AiKeyStore::kFallbackFileName);
            open();
            chooseProvider(ui(), AiProvider::openaiCompatible);
            typeInto(ui().baseUrl(),
                     QString::fromStdString(server.baseUrl()) + QStringLiteral("/v1"));
            // Earlier passes saved the switch as on, and open() reads that back. Pressing Space
            // regardless would turn it off in every second pass.
            if (!ui().enable()->isChecked()) pressKey(ui().enable(), Qt::Key_Space);
            typeInto(ui().key(), QStringLiteral("sk-screenshot"));
            ui().save()->click();
            waitIdle();
            server.enqueue(fallback ? test::reply(401, "{}") : test::reply(200, "{}"));
            ui().testButton()->click();
            waitIdle();
            typeInto(ui().key(), QStringLiteral("sk-new"));
            // Removes the message of the save so that it does not cover part of the picture.
            // findChildren() returns a separate list, so deleting bars during the loop does not
            // disturb it.
            for (SnackBar* bar : page->findChildren<SnackBar*>()) delete bar;
            // The switch has slid all the way.
            EXPECT_TRUE(
                test::waitUntil([&] { return qFuzzyCompare(ui().enable()->position(), 1.0); }));
            const QString name = fallback ? QStringLiteral("settings-fallback-failed-%1")
                                          : QStringLiteral("settings-keyring-ok-%1");
            EXPECT_TRUE(QFile::exists(test::saveShot(page.get(), name.arg(suffix))));
        }
        // Both operations running: spinners in place of the icons.
        keychain->inner.failRead = keychain->inner.failWrite = false;
        keychain->gated = true;
        ui().save()->click();
        server.enqueue(test::delayedReply(200, "{}", 400));
        ui().testButton()->click();
        ASSERT_TRUE(test::waitUntil(
            [&] { return !ui().save()->isEnabled() && !ui().testButton()->isEnabled(); }));
        EXPECT_TRUE(QFile::exists(
            test::saveShot(page.get(), QStringLiteral("settings-busy-%1").arg(suffix))));
        // Lets the save finish and waits for the test as well, so nothing is running when the next
        // theme is applied and the page is replaced.
        keychain->gated = false;
        keychain->gate.open();
        waitIdle();
    }
    // The theme is applied outside any page and would otherwise stay dark after this test, so it
    // is set back to light.
    AppTheme::apply(AppTheme::light());
}

}  // namespace
}  // namespace vantorra

#include "settings_page_test.moc"
