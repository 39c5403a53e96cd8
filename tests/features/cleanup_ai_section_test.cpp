/*
 * Runs the AI section of the Cleanup page against a local HTTP server that answers with replies
 * the test has queued. SetUp() scans a small folder, puts seven known findings on the board and
 * opens the page; configure() then switches the copilot on, which is when the section appears.
 * From there a test queues a reply, presses the button, waits until the copilot is no longer busy
 * and reads the section's labels and buttons. A reply has to be queued before the press, as the
 * request goes out with it.
 */
#include "features/cleanup/ai_section.h"
#include "features/cleanup/cleanup_page.h"
#include "features/screen_test_support.h"
#include "state/ai_copilot.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "support/accessible.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace vantorra {
namespace {

using json = nlohmann::ordered_json;
using test::waitForTask;
using test::waitUntil;

// The advice is encoded twice: as JSON text, and then as a string inside the chat reply.
// {"summary":"s"} ends up as the content of choices[0].message, with its quotes escaped, and the
// reader has to parse it a second time.
std::string adviceReply(const json& advice) {
    return json{{"choices", json::array({json{{"message", json{{"content", advice.dump()}}}}})}}
        .dump();
}

using test::accessibleName;

// A configured copilot over a scanned folder with seven findings, talking to a local server.
class CleanupAiSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        scanDir = home.tree().dir("scan");
        for (int i = 0; i < 7; ++i)
            home.tree().file("scan/item" + std::to_string(i) + "/blob", std::string(1000 + i, 'x'));
        // In the scanned folder but not among the findings below, so a reply can suggest it as
        // something new.
        home.tree().file("scan/extra/blob", std::string(5000, 'y'));
        // Set before bootstrap(), so whatever reads TMPDIR from there on gets the test's own
        // folder.
        _env.set("TMPDIR", tmp.path());
        HostServices services = home.services();
        // Replaces the credential store in this copy of the services, so the key that configure()
        // saves goes to the fake.
        services.credentials = keychain;
        state = waitForTask(AppState::bootstrap(services));
        state->setScanRoot(scanDir);
        waitForTask(state->startScan());
        // A fatal failure in SetUp() skips the test body, but TearDown() still runs. The page does
        // not exist yet then, and reset() on an empty pointer does nothing.
        ASSERT_EQ(state->scan().phase(), ScanPhase::done);
        std::vector<Finding> findings;
        // Made by hand, so ids, names and tiers are known: f-0 to f-6 with sizes 1000 to 1006 as
        // on disk, the even ones low and the odd ones review.
        for (int i = 0; i < 7; ++i) {
            Finding f;
            f.id = "f-" + std::to_string(i);
            f.path = scanDir + "/item" + std::to_string(i);
            f.name = "item" + std::to_string(i);
            f.sizeBytes = 1000 + i;
            f.fileCount = 1;
            f.category = ClutterCategory::appCache;
            f.tier = i % 2 ? RiskTier::review : RiskTier::low;
            f.description = "cache";
            findings.push_back(f);
        }
        state->board().apply(findings, scanDir);
        page = std::make_unique<CleanupPage>(*state);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override {
        // The page was built on *state, so it has to go before the state does.
        page.reset();
        state.reset();
    }
    // Kept out of SetUp() so that a test can look at the page before the copilot is configured. It
    // points the copilot at the loopback server and waits until the settings are saved.
    void configure() {
        AiSettings s;
        s.enabled = true;
        s.provider = AiProvider::openaiCompatible;
        s.baseUrl = server.baseUrl();
        s.model = "m";
        waitForTask(state->saveAiSettings(s, std::string("key")));
        ASSERT_TRUE(state->ai().configured());
    }
    detail::AiSection* section() const { return page->findChild<detail::AiSection*>(); }
    // The section's one button named `name`.
    QPushButton* button(const QString& name) const {
        // Finds hidden buttons too: Dismiss is looked up while it is not visible. A button whose
        // label changes is found only under its present name.
        return test::findByAccessibleName<QPushButton>(section(), name);
    }
    // The status line as read out (it starts with `prefix`); empty when none is shown.
    QString status(const QString& prefix) const {
        return test::nameStartingWith(test::shownAccessibleNames<QLabel>(section()), prefix);
    }
    // The lines of the details block as shown: ranked lines, the added line, blocked lines.
    QStringList detailLines() const {
        // Chosen by object name and not by visibility, in the order findChildren() gives them.
        QStringList out;
        for (auto* l : section()->findChildren<QLabel*>(QStringLiteral("aiDetailLine")))
            out << l->text();
        return out;
    }
    // The section as it sits on the page (its tint is see-through).
    void shots(const QString& name) {
        const QString dir =
            QStringLiteral(VANTORRA_TEST_BINARY_DIR) + QStringLiteral("/screenshots/");
        QDir().mkpath(dir);
        for (bool dark : {false, true}) {
            AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
            QCoreApplication::processEvents();  // the relayout the new fonts posted
            // geometry() is relative to the section's parent, while grab() wants page coordinates.
            // A section at (24, 300) in a parent whose corner lies at (0, 50) on the page gives
            // (24, 350).
            const QRect area = section()->geometry().translated(
                section()->parentWidget()->mapTo(page.get(), QPoint()));
            page->grab(area.adjusted(-12, -12, 12, 12))
                .save(dir + name +
                      (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
        // The theme is shared by the whole process, so it is put back to light for the steps and
        // tests that follow.
        AppTheme::apply(AppTheme::light());
        QCoreApplication::processEvents();
    }

    test::UiHome home;
    test::TempTree tmp;
    std::shared_ptr<test::FakeCredentialStore> keychain =
        std::make_shared<test::FakeCredentialStore>();
    test::LoopbackHttpServer server;
    // Declared after home and server and before page, so that even without TearDown() the page
    // would go first, then the state, then what the state works with.
    std::unique_ptr<AppState> state;
    std::unique_ptr<CleanupPage> page;
    std::string scanDir;

private:
    test::ScopedEnv _env;
};

}  // namespace

TEST_F(CleanupAiSectionTest, ProviderTextIsShownAsWritten) {
    configure();
    // The same markup goes into the summary, a ranking reason and a suggested path, the three
    // places where the provider's words reach a label.
    const std::string markup = "<b>Free</b> <i>space</i> <font color=red>now</font>";
    server.enqueue(test::reply(
        200, adviceReply({{"summary", markup},
                          {"ranking", json::array({json{{"id", "f-6"}, {"reason", markup}}})},
                          {"additional_candidates",
                           json::array({json{{"path", "/nowhere/" + markup}}})}})));
    test::pressByAccessibleName<QPushButton>(section(), QStringLiteral("Ask AI copilot"));
    ASSERT_TRUE(waitUntil([&] { return !state->ai().busy(); }));
    QCoreApplication::processEvents();
    // What is read out is what is drawn: the markup as text.
    auto* summary = test::findByAccessibleName<QLabel>(section(), QString::fromStdString(markup));
    ASSERT_NE(summary, nullptr);
    // text() returns the string as it was set even when a label renders it as rich text. That the
    // label was found by its accessible name, tags included, is what shows they were not
    // interpreted.
    EXPECT_EQ(summary->text(), QString::fromStdString(markup));
    const auto lines = section()->findChildren<QLabel*>(QStringLiteral("aiDetailLine"));
    // One line for the ranked f-6 and one for the suggested path, which is not in the scanned
    // folder. Both have to carry the markup.
    ASSERT_EQ(lines.size(), 2);
    for (QLabel* line : lines) {
        EXPECT_TRUE(accessibleName(line).contains(QString::fromStdString(markup)))
            << accessibleName(line).toStdString();
    }
}

TEST_F(CleanupAiSectionTest, HiddenUntilConfigured) {
    // Makes sure the page already shows its findings, so the section is hidden for want of a
    // configuration and not because the page is still empty.
    ASSERT_TRUE(test::shownAccessibleNames(page.get()).contains(QStringLiteral("Findings")));
    EXPECT_FALSE(section()->isVisible());
    // The page is already open here, so the section has to appear in place.
    configure();
    EXPECT_TRUE(section()->isVisible());
    EXPECT_EQ(status(QStringLiteral("Get ")),
              QStringLiteral("Get an AI ranking, briefing and extra review-only suggestions — each "
                             "re-checked by the "
                             "Safety Engine."));
    QPushButton* ask = button(QStringLiteral("Ask AI copilot"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("Ask AI copilot"));
    EXPECT_FALSE(button(QStringLiteral("Dismiss"))->isVisible());
    // Nothing but the invitation is read out before a first answer.
    EXPECT_EQ(test::shownAccessibleNames<QLabel>(section()).size(), 1)
        << test::shownAccessibleNames<QLabel>(section()).join(u'|').toStdString();
    shots(QStringLiteral("cleanup-ai-idle"));
}

TEST_F(CleanupAiSectionTest, ThinkingThenResultThenFailureThenDismiss) {
    configure();
    json ranking = json::array();
    // Ranked from 6 down to 0, the reverse of the board's order, so the order of the lines can
    // only come from the reply. Item 3 has a blank reason.
    for (int i = 6; i >= 0; --i)
        ranking.push_back(json{{"id", "f-" + std::to_string(i)},
                               {"reason", i == 3 ? "" : "reason " + std::to_string(i)}});
    // The delay has to outlast the first second, or the answer would arrive before the count
    // reaches 1s. Of the two suggestions one lies in the scanned folder and one outside it, which
    // gives one added and one blocked.
    server.enqueue(test::delayedReply(
        200,
        adviceReply({{"summary", "Caches are the quickest win."},
                     {"ranking", ranking},
                     {"additional_candidates",
                      json::array({json{{"path", scanDir + "/extra"}, {"reason", "regenerable"}},
                                   json{{"path", "/etc"}, {"reason", "why not"}}})}}),
        1600));
    // Looked up once and kept, because the button's name changes to "Refresh AI" after the first
    // answer and the old name would no longer find it.
    QPushButton* ask = button(QStringLiteral("Ask AI copilot"));
    QPushButton* dismiss = button(QStringLiteral("Dismiss"));
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(dismiss, nullptr);
    ask->click();
    ASSERT_TRUE(state->ai().busy());
    // A second run cannot be started while one is under way.
    EXPECT_FALSE(ask->isEnabled());
    EXPECT_FALSE(dismiss->isVisible());
    EXPECT_EQ(
        status(QStringLiteral("AI is thinking")),
        QStringLiteral(
            "AI is thinking… 0s · metadata only, never file contents. This can take ~10-20s."));
    // The count rises once a second while the section is shown.
    ASSERT_TRUE(waitUntil([&] { return !status(QStringLiteral("AI is thinking… 1s")).isEmpty(); }));
    shots(QStringLiteral("cleanup-ai-thinking"));
    ASSERT_TRUE(waitUntil([&] { return !state->ai().busy(); }));
    // The count stops with the answer.
    EXPECT_TRUE(waitUntil([&] { return status(QStringLiteral("AI is thinking")).isEmpty(); }));
    EXPECT_EQ(ask->text(), QStringLiteral("Refresh AI"));
    EXPECT_EQ(accessibleName(ask), QStringLiteral("Refresh AI"));
    EXPECT_TRUE(ask->isEnabled());
    EXPECT_TRUE(dismiss->isVisible());
    const QString summary = QStringLiteral("Caches are the quickest win.");
    EXPECT_TRUE(test::shownAccessibleNames<QLabel>(section()).contains(summary));
    // Five ranked lines with reasons, then the added line, then the blocked suggestion.
    const QStringList lines = detailLines();
    // Six findings have a reason: 6, 5, 4, 2, 1 and 0. The list stops after five, so item0 is left
    // out, and 5 ranked + 1 added + 1 blocked make 7.
    ASSERT_EQ(lines.size(), 7) << lines.join(u'\n').toStdString();
    // The dot shows the tier: green for the low f-6, yellow for the review f-5 on the next line.
    EXPECT_EQ(lines[0], QStringLiteral("🟢 item6 — reason 6"));
    EXPECT_EQ(lines[1], QStringLiteral("🟡 item5 — reason 5"));
    EXPECT_EQ(lines[3], QStringLiteral("🟢 item2 — reason 2"));  // the blank reason is skipped
    EXPECT_EQ(lines[5], QStringLiteral("1 AI-suggested item added below, badged \"Suggested by AI "
                                       "· review\" — never pre-selected."));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Suggested /etc — blocked: ")));
    // The details scroll inside a capped area.
    auto* details = section()->findChild<QScrollArea*>();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    // Checks the cap and not the present height, so it holds however few lines there are.
    EXPECT_LE(details->maximumHeight(), 180);
    shots(QStringLiteral("cleanup-ai-result"));

    // The details fold and stay folded.
    test::pressByAccessibleName<QPushButton>(section(), QStringLiteral("Hide details"));
    // Folding renames the button, so finding it under the other name shows that it switched.
    EXPECT_NE(button(QStringLiteral("Show AI details")), nullptr);
    EXPECT_FALSE(details->isVisible());
    test::pressByAccessibleName<QPushButton>(section(), QStringLiteral("Show AI details"));
    EXPECT_NE(button(QStringLiteral("Hide details")), nullptr);
    EXPECT_TRUE(details->isVisible());

    // A failed run: the text in red, the earlier result stays.
    server.enqueue(test::reply(429, "{}"));
    // The same button starts the second run, now as "Refresh AI", while the first result is still
    // on show.
    ask->click();
    ASSERT_TRUE(waitUntil([&] { return !state->ai().busy(); }));
    EXPECT_TRUE(waitUntil([&] { return status(QStringLiteral("AI is thinking")).isEmpty(); }));
    EXPECT_EQ(status(QStringLiteral("Rate limited")),
              QStringLiteral("Rate limited (429). Wait a moment and try again."));
    EXPECT_TRUE(test::shownAccessibleNames<QLabel>(section()).contains(summary));
    EXPECT_TRUE(dismiss->isVisible());
    shots(QStringLiteral("cleanup-ai-error"));

    ASSERT_TRUE(test::doAccessibleAction(dismiss));
    QCoreApplication::processEvents();
    // Dismissing drops the result from the state as well as from the screen. The section stays
    // because the copilot is still configured, and the button goes back to its first label.
    EXPECT_FALSE(state->ai().result());
    EXPECT_TRUE(section()->isVisible());
    EXPECT_EQ(ask->text(), QStringLiteral("Ask AI copilot"));
    EXPECT_FALSE(test::shownAccessibleNames<QLabel>(section()).contains(summary));
}

}  // namespace vantorra
