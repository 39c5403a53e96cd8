/*
 * Runs the AI client against a scripted loopback server and checks both ends: the exact bytes sent
 * for each provider, and the text or error message the caller gets back. Replies are queued before
 * a call, taken in order and recorded, so a reply that is not used would reach the next request.
 * Further cases cover limits on time, size and nesting, where plain HTTP may go, and redirects.
 * The home directory is replaced for every test, and the API log files are read back to make sure
 * that keys and URL secrets do not end up in them.
 */
#include "services/ai/ai_client.h"

#include "services/logging.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <filesystem>
#include <fstream>

using namespace vantorra;
using namespace vantorra::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A distinctive value, so that a plain text search of logs and API files is enough to detect a
// leak.
const std::string kKey = "sk-test-KEY-0123456789";

using vantorra::test::readAll;

std::string chatReply(const std::string& content) {
    return json{
        {"choices",
         json::array({json{{"message", json{{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}

// The home directory is replaced while the members are built, before SetUp() starts the log, so
// that log files can go below the temporary directory. Shutdown runs before the members are
// destroyed, while that directory still exists.
struct AiClientTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    LoopbackHttpServer server;
    void SetUp() override { Log::bootstrap(); }
    void TearDown() override { Log::shutdown(); }

    AiSettings settings(AiProvider p, ReasoningEffort e = ReasoningEffort::low) const {
        AiSettings s;
        s.enabled = true;
        s.provider = p;
        // The client appends /v1/messages for the Anthropic protocol and only /chat/completions
        // for the others, so the latter need the version in the base URL.
        s.baseUrl = server.baseUrl() + (p == AiProvider::anthropicCompatible ? "" : "/api/v1");
        s.model = "test-model";
        s.reasoningEffort = e;
        return s;
    }

    // The user-facing text of a failed complete().
    std::string failureOf(AiClient& client) {
        // A call that succeeds returns a marker text, which makes a comparison with an expected
        // message fail. Exceptions of other types pass through to GoogleTest.
        try {
            waitForTask(client.complete("prompt"));
        } catch (const AiException& e) {
            return e.message();
        }
        return "(no AiException)";
    }

    std::vector<fs::path> apiFiles() const {
        std::vector<fs::path> out;
        if (fs::exists(ApiLog::dir()))
            for (auto& e : fs::directory_iterator(ApiLog::dir())) out.push_back(e.path());
        // Directory order is unspecified. Callers take the last file as the newest, which relies
        // on file names sorting in the order they were created.
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(AiClientTest, SendsEachProtocolExactly) {
    struct Case {
        AiProvider provider;
        std::string reply;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    const std::string sys = AiClient::kAdviceSystemPrompt;
    const json sysJson = sys;
    // Bodies are compared as text, so member order counts. OpenRouter gets a reasoning member and
    // two extra headers; the plain OpenAI form has neither. The Anthropic form carries the system
    // prompt as a top-level member, sends the key in x-api-key, and has no temperature or response
    // format.
    const std::vector<Case> cases = {
        {AiProvider::openrouter,
         chatReply("{}"),
         "/api/v1/chat/completions",
         {{"Content-Type", "application/json"},
          {"Authorization", "Bearer " + kKey},
          {"HTTP-Referer", "https://vantorra.app"},
          {"X-Title", "Vantorra"}},
         R"({"model":"test-model","temperature":0,"max_tokens":3000,"response_format":{"type":"json_object"},"reasoning":{"effort":"low"},"messages":[{"role":"system","content":)" +
             sysJson.dump() + R"(},{"role":"user","content":"hello \"you\""}]})"},
        {AiProvider::openaiCompatible,
         chatReply("{}"),
         "/api/v1/chat/completions",
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + kKey}},
         R"({"model":"test-model","temperature":0,"max_tokens":3000,"response_format":{"type":"json_object"},"messages":[{"role":"system","content":)" +
             sysJson.dump() + R"(},{"role":"user","content":"hello \"you\""}]})"},
        {AiProvider::anthropicCompatible,
         R"({"content":[{"type":"text","text":"{}"}]})",
         "/v1/messages",
         {{"Content-Type", "application/json"},
          {"x-api-key", kKey},
          {"anthropic-version", "2023-06-01"}},
         R"({"model":"test-model","max_tokens":3000,"system":)" + sysJson.dump() +
             R"(,"messages":[{"role":"user","content":"hello \"you\""}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(aiProviderName(c.provider)));
        // The server keeps its requests across the loop, so each case counts from where the
        // previous one stopped.
        const size_t before = server.requests().size();
        server.enqueue(reply(200, c.reply));
        AiClient client(settings(c.provider), kKey);
        EXPECT_EQ(waitForTask(client.complete("hello \"you\"")), "{}");
        const auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), before + 1);
        const auto& r = reqs.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.body, c.body);
        // Our headers arrive in order right after Host, before what the HTTP stack adds.
        ASSERT_GE(r.headers.size(), c.headers.size() + 1);
        EXPECT_EQ(r.headers[0].first, "Host");
        for (size_t i = 0; i < c.headers.size(); ++i) {
            EXPECT_EQ(r.headers[i + 1].first, c.headers[i].first);
            EXPECT_EQ(r.headers[i + 1].second, c.headers[i].second);
        }
    }
}

TEST_F(AiClientTest, SystemPromptHasItsExactShape) {
    const std::string p = AiClient::kAdviceSystemPrompt;
    std::vector<std::string> lines;
    size_t start = 0;
    // Each pass stores one line and continues behind its newline. The text after the last newline
    // is added separately, so a prompt ending in a newline would give an extra empty line and fail
    // the count.
    for (size_t nl; (nl = p.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(p.substr(start, nl - start));
    lines.push_back(p.substr(start));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_TRUE(lines[4].empty());
    EXPECT_TRUE(lines[11].empty());
    EXPECT_EQ(lines[3], "categories) \u2014 never file contents.");
    EXPECT_EQ(lines[9],
              "  \"additional_candidates\": [{\"path\": \"<absolute path>\", \"reason\": \"why "
              "reclaimable\"}]");
    EXPECT_EQ(lines[23], "  rank and explain, you do not delete. Output compact JSON only.");
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test for the two-space indent.
    for (int i : {7, 8, 9, 15, 17, 18, 19, 21, 23})
        EXPECT_EQ(lines[size_t(i)].rfind("  ", 0), 0u) << i;
}

TEST_F(AiClientTest, EndpointIsTrimmedAndAppendedVerbatim) {
    server.enqueue(reply(200, chatReply("ok")));
    auto s = settings(AiProvider::openrouter);
    // Outer spaces and all the trailing slashes go before the endpoint is appended, so the path
    // has no doubled slash.
    s.baseUrl = "  " + server.baseUrl() + "/api/v1/// ";
    AiClient client(s, kKey);
    waitForTask(client.complete("x"));
    EXPECT_EQ(server.requests().back().path, "/api/v1/chat/completions");

    server.enqueue(reply(200, R"({"content":[{"type":"text","text":"ok"}]})"));
    auto a = settings(AiProvider::anthropicCompatible);
    // A version already present in the base URL is not recognized; the full /v1/messages is
    // appended behind it.
    a.baseUrl = server.baseUrl() + "/v1";
    AiClient anthropic(a, kKey);
    waitForTask(anthropic.complete("x"));
    EXPECT_EQ(server.requests().back().path, "/v1/v1/messages");
}

TEST_F(AiClientTest, ReasoningFallbackOnlyWhenOpenRouterSaysItIsMandatory) {
    const std::string mandatory =
        R"({"error":{"message":"Reasoning is mandatory for this endpoint and cannot be disabled."}})";
    struct Case {
        AiProvider provider;
        ReasoningEffort effort;
        std::string body400;
        size_t expectedRequests;
    };
    // A retry needs a 400 from OpenRouter whose text is about reasoning, in any letter case and
    // with the error given as an object or a string. The word "required" alone does not count, as
    // the third case shows, and the other provider never sent the member, so there is nothing to
    // drop.
    const std::vector<Case> cases = {
        {AiProvider::openrouter, ReasoningEffort::off, mandatory, 2},
        {AiProvider::openrouter, ReasoningEffort::high, R"({"error":"REASONING required"})", 2},
        {AiProvider::openrouter, ReasoningEffort::low,
         R"({"error":{"message":"field model is required"}})", 1},
        {AiProvider::openaiCompatible, ReasoningEffort::low, mandatory, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body400);
        const size_t before = server.requests().size();
        server.enqueue(reply(400, c.body400));
        // The success reply is queued in every case. Without a retry it stays in the queue and has
        // to be used up below, or the next case would receive it first.
        server.enqueue(reply(200, chatReply("fine")));
        AiClient client(settings(c.provider, c.effort), kKey);
        if (c.expectedRequests == 2) {
            EXPECT_EQ(waitForTask(client.complete("x")), "fine");
        } else {
            EXPECT_EQ(failureOf(client).rfind("The AI provider returned an error (400): ", 0), 0u);
            server.requests();  // drain the unused reply below
            AiClient drain(settings(AiProvider::openaiCompatible), kKey);
            waitForTask(drain.complete("x"));
        }
        const auto reqs = server.requests();
        // Without a retry the extra call that used up the leftover reply is counted too: two
        // requests minus one gives the expected single attempt.
        const size_t sent = reqs.size() - before - (c.expectedRequests == 2 ? 0 : 1);
        EXPECT_EQ(sent, c.expectedRequests);
        const auto first = json::parse(reqs[before].body);
        // Reasoning that is switched off is still sent, as the effort "none"; other efforts go by
        // their own name.
        if (c.provider == AiProvider::openrouter)
            EXPECT_EQ(first["reasoning"]["effort"],
                      c.effort == ReasoningEffort::off
                          ? std::string("none")
                          : std::string(reasoningEffortName(c.effort)));
        else
            EXPECT_FALSE(first.contains("reasoning"));
        if (c.expectedRequests == 2) {
            // The retry leaves the reasoning member out altogether instead of trying another
            // effort, and keeps the model.
            const auto second = json::parse(reqs[before + 1].body);
            EXPECT_FALSE(second.contains("reasoning"));
            EXPECT_EQ(second["model"], "test-model");
        }
    }
}

TEST_F(AiClientTest, HttpFailuresBecomeTheirMessages) {
    const std::string longMsg(170, 'x');
    // Statuses 401, 403, 404, 429 and the 5xx ones have fixed texts that ignore the body. For
    // other statuses the provider's own words are appended, taken from "error" if it is a string
    // or from "error.message", and cut to 160 units plus an ellipsis. If neither is usable the
    // sentence simply ends.
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // Terminal sequences must vanish as a whole, including the window title text, and line breaks
    // become single spaces. Some literals are split in two because a hex escape takes every hex
    // digit after it: without the split, the "e" of "end" would become part of the escape before
    // it.
    const std::vector<Case> cases = {
        {401, "{}", "Authentication failed (401). Check your API key."},
        {403, "nope", "Access denied (403). Your key may lack permission for this model."},
        {404, "", "Endpoint not found (404). Check the base URL and model id."},
        {429, "{}", "Rate limited (429). Wait a moment and try again."},
        {503, R"({"error":"overloaded"})",
         "The AI provider had a server error (503). Try again later."},
        {500, "<html>", "The AI provider had a server error (500). Try again later."},
        {402, R"({"error":{"message":"Insufficient credits"}})",
         "The AI provider returned an error (402): Insufficient credits"},
        {402, R"({"error":{"message":")" + longMsg + R"("}})",
         "The AI provider returned an error (402): " + std::string(160, 'x') + "\u2026"},
        {402, "Payment required", "The AI provider returned an error (402)."},
        {400, R"({"error":"plain text error"})",
         "The AI provider returned an error (400): plain text error"},
        {400, R"({"error":{"code":3}})", "The AI provider returned an error (400)."},
        {418, R"(["error"])", "The AI provider returned an error (418)."},
        {402, R"({"error":"your key )" + kKey + R"( is out of credit"})",
         "The AI provider returned an error (402): your key ***REDACTED*** is out of credit"},
        // Provider text in a message is one plain line, cut like "message" is.
        {400, json{{"error", std::string(300, 'y')}}.dump(),
         "The AI provider returned an error (400): " + std::string(160, 'y') + "\u2026"},
        {400,
         json{{"error",
               "\x1b[31mred\x1b[0m\nnext\x07 \x1b]0;title\x07"
               "end\xc2\x9b"
               "2J"}}
             .dump(),
         "The AI provider returned an error (400): red next end"},
        {400,
         json{{"error", json{{"message",
                              "\xe2\x80\xae"
                              "evil\x1b[2J\tok\r\n"}}}}
             .dump(),
         "The AI provider returned an error (400): evil ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.enqueue(reply(c.status, c.body));
        AiClient client(settings(AiProvider::openaiCompatible), kKey);
        EXPECT_EQ(failureOf(client), c.message);
    }
    // Each attempt left a file, none holds the key.
    const auto files = apiFiles();
    // The equal count also shows that none of these statuses is tried again.
    EXPECT_EQ(files.size(), cases.size());
    for (const auto& f : files) EXPECT_EQ(readAll(f).find(kKey), std::string::npos) << f;
}

TEST_F(AiClientTest, ShortProviderErrorCountsUtf16Units) {
    // 159 ASCII letters and one emoji (two UTF-16 units): the cut falls inside the emoji.
    const std::string msg = std::string(158, 'a') + "\xF0\x9F\x98\x80" + "tail";
    const auto r = AiClient::shortProviderError(json{{"error", json{{"message", msg}}}}.dump());
    ASSERT_TRUE(r);
    // The 161 units are 160 kept ones and the ellipsis, which is a single unit. Counting bytes
    // would cut elsewhere, because the emoji takes four bytes in UTF-8.
    EXPECT_EQ(QString::fromStdString(*r).size(), 161);
    EXPECT_EQ(r->substr(r->size() - 3), "\u2026");
    // Exactly 160 units still fit, so the text comes back whole and without an ellipsis.
    EXPECT_EQ(AiClient::shortProviderError(
                  json{{"error", json{{"message", std::string(160, 'b')}}}}.dump()),
              std::string(160, 'b'));
}

TEST_F(AiClientTest, ExtractContentTable) {
    using P = AiProvider;
    struct Case {
        P provider;
        std::string body;
        std::string expected;  // text, or "!" + exception message
    };
    const std::string reasoningOnly =
        "!The model returned only its internal reasoning and no answer. Use a "
        "non-reasoning model, or raise the output limit.";
    // Non-blank message content wins, then the older "text" member. Content given as an array is
    // joined from its strings and text parts, so "a" and "b" give "ab" and the rest is skipped.
    // Blank content next to reasoning gets its own message, which mentions the output limit only
    // if the finish reason is "length". For Anthropic only blocks of type "text" count, so the
    // tool block between "A" and "B" is left out.
    const std::vector<Case> cases = {
        {P::openrouter, chatReply("  {\"a\":1}  "), "  {\"a\":1}  "},
        {P::openrouter, "not json", "!The AI provider returned invalid JSON."},
        {P::openrouter, "[1,2]", "!The AI provider returned an unexpected response."},
        {P::openrouter, "\"text\"", "!The AI provider returned an unexpected response."},
        {P::openrouter, R"({"choices":[]})", "!The AI response had no message content."},
        {P::openrouter, R"({"choices":[3]})", "!The AI response had no message content."},
        {P::openrouter, R"({"choices":[{"text":"T"}]})", "T"},
        {P::openaiCompatible, R"({"choices":[{"text":"  "}]})", "  "},
        {P::openrouter, R"({"choices":[{"message":{"content":["a",{"text":"b"},{"x":1},7,""]}}]})",
         "ab"},
        {P::openrouter,
         R"({"choices":[{"message":{"content":" ","reasoning":"thinking"},"finish_reason":"length"}]})",
         "!The model returned only its internal reasoning and no answer (it hit the output limit). "
         "Use a "
         "non-reasoning model, or raise the output limit."},
        {P::openrouter,
         R"({"choices":[{"message":{"content":null,"reasoning":"thinking"},"finish_reason":"stop"}]})",
         reasoningOnly},
        {P::openaiCompatible,
         R"({"choices":[{"message":{"reasoning":null,"reasoning_content":"hmm"}}]})",
         reasoningOnly},
        {P::openrouter, R"({"choices":[{"message":{"content":""},"text":"old"}]})", "old"},
        {P::openrouter, R"({"choices":[{"message":{"content":""}}]})",
         "!The AI response had no message content."},
        {P::anthropicCompatible,
         R"({"content":[{"type":"text","text":"A"},{"type":"tool_use","text":"X"},{"type":"text","text":"B"}]})",
         "AB"},
        {P::anthropicCompatible, R"({"content":[{"type":"text","text":""}]})",
         "!The AI response had no text content."},
        {P::anthropicCompatible, R"({"content":"A"})", "!The AI response had no text content."},
        {P::anthropicCompatible, "{\"content\":[{\"type\":\"text\",\"text\":\"\xff\"}]}",
         "!The AI provider returned invalid JSON."},
        {P::openrouter, std::string(200000, '['), "!The AI provider returned invalid JSON."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 120));
        std::string got;
        try {
            // This works on the body alone, without a request, and does not trim: surrounding
            // spaces reach the caller, as the first case expects.
            got = AiClient::extractContent(c.provider, c.body);
        } catch (const AiException& e) {
            got = "!" + e.message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(AiClientTest, DeeplyNestedJsonIsRefusedBeforeParsing) {
    // Deep nesting followed by another member makes the JSON library copy the nested value
    // recursively: the stack runs out long before the text does.
    const auto deep = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    // The text closes an object it does not open, so each use has to put an opening brace and a
    // member name in front of it.
    const std::string hostile = deep(140000) + R"(,"x":1})";
    enum class Call { complete, ping };
    struct Case {
        const char* what;
        Call call;
        ScriptedResponse response;
        std::string expected;  // the answer, or "!" + the failure
    };
    // An error body that is too deep loses only the provider's words; the status is still
    // reported. In the last case the string holds 10000 brackets with an escaped quote and
    // backslash in the middle. A depth count that took the escaped quote for the end of the string
    // would go on to count the second half and refuse a valid reply.
    const std::vector<Case> cases = {
        {"reply envelope", Call::complete, reply(200, R"({"choices":)" + hostile),
         "!The AI provider returned invalid JSON."},
        {"deep without a next member", Call::complete,
         reply(200, R"({"choices":)" + deep(100000) + "}"),
         "!The AI provider returned invalid JSON."},
        {"error body", Call::complete, reply(402, R"({"error":)" + hostile),
         "!The AI provider returned an error (402)."},
        {"error body, connection test", Call::ping, reply(400, R"({"error":)" + hostile),
         "!The AI provider returned an error (400)."},
        {"nesting within the limit", Call::complete,
         reply(200, R"({"pad":)" + deep(60) + R"(,"choices":[{"message":{"content":"ok"}}]})"),
         "ok"},
        {"brackets inside strings do not count", Call::complete,
         reply(200, chatReply(std::string(5000, '[') + "\"\\" + std::string(5000, '{'))),
         std::string(5000, '[') + "\"\\" + std::string(5000, '{')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.enqueue(c.response);
        AiClient client(settings(AiProvider::openaiCompatible), kKey);
        std::string got;
        try {
            // A ping yields no text, so a ping that wrongly succeeded would leave the result empty
            // and fail the comparison.
            if (c.call == Call::ping)
                waitForTask(client.ping());
            else
                got = waitForTask(client.complete("x"));
        } catch (const AiException& e) {
            got = "!" + e.message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(AiClientTest, EmptyAnswerAndPing) {
    // Both replies are queued at once, one for each client below. Blank message content counts as
    // missing, while an empty "text" member is reported as an empty response, hence the two
    // messages.
    server.enqueue(reply(200, chatReply(" \n ")));
    server.enqueue(reply(200, R"({"choices":[{"text":""}]})"));
    AiClient client(settings(AiProvider::openrouter), kKey);
    EXPECT_EQ(failureOf(client), "The AI response had no message content.");
    AiClient client2(settings(AiProvider::openrouter), kKey);
    EXPECT_EQ(failureOf(client2), "The AI provider returned an empty response.");

    // For a connection test the 200 status is enough: the body is not valid JSON and the ping
    // still succeeds.
    server.enqueue(reply(200, "whatever, not even JSON"));
    AiClient pinger(settings(AiProvider::anthropicCompatible), kKey);
    EXPECT_NO_THROW(waitForTask(pinger.ping()));
    const auto body = json::parse(server.requests().back().body);
    // A ping sends its own short system prompt and a lower token limit than the 3000 of a normal
    // request.
    EXPECT_EQ(body["max_tokens"], 512);
    EXPECT_EQ(body["system"], "You are a connectivity check. Reply with exactly: ok");
    EXPECT_EQ(body["messages"][0]["content"], "ping");

    server.enqueue(reply(401, "{}"));
    AiClient bad(settings(AiProvider::openrouter), kKey);
    try {
        waitForTask(bad.ping());
        ADD_FAILURE() << "ping should fail";
    } catch (const AiException& e) {
        EXPECT_EQ(e.message(), "Authentication failed (401). Check your API key.");
    }
}

TEST_F(AiClientTest, TimeoutIsOursAndLogged) {
    server.enqueue(hangingReply());
    // The limit is shortened to keep the test quick. The message and the log file still say 45s,
    // because that wording does not follow the limit passed here.
    AiClient client(settings(AiProvider::openrouter), kKey, 300ms);
    EXPECT_EQ(
        failureOf(client),
        "The AI provider did not respond within 45s. Check the base URL and your connection.");
    EXPECT_EQ(server.requests().size(), 1u);  // never retried
    const auto files = apiFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto text = readAll(files[0]);
    // A timeout still writes a complete file, with placeholders where the status and the response
    // headers would be.
    EXPECT_NE(text.find("status:      (no response)\n"), std::string::npos);
    EXPECT_NE(text.find("error:       timeout after 45s\n"), std::string::npos);
    EXPECT_NE(text.find("## response headers\n(none)\n"), std::string::npos);
    EXPECT_NE(Log::instance()->readAll().find("-> ERR in "), std::string::npos);

    // A slow reply inside the limit is fine.
    server.enqueue(delayedReply(200, chatReply("late"), 150));
    AiClient patient(settings(AiProvider::openrouter), kKey, 5s);
    EXPECT_EQ(waitForTask(patient.complete("x")), "late");
}

TEST_F(AiClientTest, TransportFailures) {
    int deadPort;
    {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of the
        // block, so nothing listens there any more and a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    auto s = settings(AiProvider::openrouter);
    s.baseUrl = "http://127.0.0.1:" + std::to_string(deadPort);
    AiClient refused(s, kKey);
    const std::string unreachable =
        "Could not reach the AI provider. Check the base URL and your network connection.";
    EXPECT_EQ(failureOf(refused), unreachable);

    // Every connection is closed unanswered (the HTTP stack may retry once on its own).
    server.setHandler([](const RecordedRequest&) { return droppedConnection(); });
    AiClient dropped(settings(AiProvider::openrouter), kKey);
    EXPECT_EQ(failureOf(dropped), unreachable);
    server.setHandler(nullptr);

    // A scheme other than HTTP gives the same message as an unreachable host, so callers need no
    // extra case for it.
    s.baseUrl = "ftp://127.0.0.1:" + std::to_string(deadPort);
    AiClient scheme(s, kKey);
    EXPECT_EQ(failureOf(scheme), unreachable);

    const auto log = Log::instance()->readAll();
    EXPECT_NE(log.find(":: network error: "), std::string::npos);
}

TEST_F(AiClientTest, UnparsableBaseUrlFailsBeforeSending) {
    auto s = settings(AiProvider::openrouter);
    // The bracket of the IPv6 host is never closed, so the URL cannot be parsed. It also carries a
    // password and a query value, and the fixed message repeats neither.
    s.baseUrl = "http://user:hunter2pass@[::1?key=sekrit-query";
    AiClient client(s, kKey);
    EXPECT_EQ(failureOf(client), "Invalid base URL. Check the base URL in Settings.");
    // The URL is checked before anything is logged or sent, so there is no API file to look at for
    // this failure.
    EXPECT_TRUE(apiFiles().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiClientTest, BaseUrlUserInfoAndQueryStayOutOfTheLogs) {
    int deadPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    const std::string secrets = "//user:hunter2pass@127.0.0.1:";
    struct Case {
        std::string baseUrl;
        std::string requestPath;  // "" when nothing is expected to arrive
        std::string loggedUrl;
    };
    const std::string port = std::to_string(server.port());
    // The endpoint goes in front of the query, and the query still reaches the server, because a
    // provider may need it. Only the logged URL loses user name, password, query and fragment. The
    // second case does the same for a failed connection, where an error text could repeat the URL.
    const std::vector<Case> cases = {
        {"http:" + secrets + port + "/api/v1/?key=sekrit-query#frag",
         "/api/v1/chat/completions?key=sekrit-query",
         "http://127.0.0.1:" + port + "/api/v1/chat/completions"},
        {"http:" + secrets + std::to_string(deadPort) + "?key=sekrit-query", "",
         "http://127.0.0.1:" + std::to_string(deadPort) + "/chat/completions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseUrl);
        const size_t before = server.requests().size();
        // In the case with the dead port nobody takes this reply. That case must stay last, or the
        // leftover would answer the one after it.
        server.enqueue(reply(200, chatReply("fine")));
        auto s = settings(AiProvider::openaiCompatible);
        s.baseUrl = c.baseUrl;
        AiClient client(s, kKey);
        // The result is ignored on purpose: one case succeeds and the other fails, and only what
        // they leave in the logs matters here.
        failureOf(client);
        const auto reqs = server.requests();
        if (c.requestPath.empty()) {
            EXPECT_EQ(reqs.size(), before);
        } else {
            ASSERT_EQ(reqs.size(), before + 1);
            EXPECT_EQ(reqs.back().path, c.requestPath);
        }
        const auto files = apiFiles();
        ASSERT_FALSE(files.empty());
        const std::string file = readAll(files.back());
        EXPECT_NE(file.find("url:         " + c.loggedUrl + "\n"), std::string::npos) << file;
        // The file also holds a curl command for repeating the request, a second place where the
        // URL has to appear without its secrets.
        EXPECT_NE(file.find("curl -sS -X POST '" + c.loggedUrl + "'"), std::string::npos);
        for (const auto& text : {file, Log::instance()->readAll()}) {
            EXPECT_EQ(text.find("hunter2pass"), std::string::npos) << text;
            EXPECT_EQ(text.find("sekrit-query"), std::string::npos) << text;
        }
    }
}

TEST_F(AiClientTest, RepliesPastTheCapAreCutOffAsTheyArrive) {
    // A declared length, and a chunked reply of 1 GiB that is only cut off by reading it.
    const std::int64_t gib = std::int64_t{1} << 30;
    // The first reply is 4096 bytes over the cap of 16777216 and announces its length. The second
    // does not, so its size shows only while it is being read.
    const std::vector<ScriptedResponse> cases = {
        reply(200, std::string(size_t(AiClient::kMaxReplyBytes) + 4096, ' ')),
        chunkedReply(gib),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunkedBytes);
        // The counter runs over the server's whole life, so the difference is taken. The bound
        // below is twice the cap, 32 MiB, which a client that read the full 1 GiB would exceed by
        // far.
        const std::int64_t streamedBefore = server.streamedBytes();
        server.enqueue(c);
        AiClient client(settings(AiProvider::openrouter), kKey);
        EXPECT_EQ(failureOf(client), "The AI provider returned an unexpected response.");
        const auto files = apiFiles();
        ASSERT_FALSE(files.empty());
        EXPECT_NE(readAll(files.back()).find("error:       reply larger than 16777216 bytes"),
                  std::string::npos);
        // What the client took in is the cap plus what the buffers on the way hold.
        EXPECT_LT(server.streamedBytes() - streamedBefore, 2 * AiClient::kMaxReplyBytes);
    }
}

TEST_F(AiClientTest, PlainHttpGoesOnlyToThisMachineUnlessChosen) {
    // A second loopback address is still this machine.
    LoopbackHttpServer second("127.0.0.2");
    // Stops the test at once if the second server got no port, since the checks after it would
    // only fail in confusing ways.
    ASSERT_NE(second.port(), 0);
    second.enqueue(reply(200, chatReply("near")));
    auto s = settings(AiProvider::openaiCompatible);
    s.baseUrl = second.baseUrl();
    AiClient nearby(s, kKey);
    EXPECT_EQ(waitForTask(nearby.complete("x")), "near");

    // Another computer: an address of this machine that is not a loopback one.
    const std::string remote = "192.0.2.77";
    ScopedLoopbackAddress added(remote);
    if (!added.ok()) GTEST_SKIP() << "cannot add " << remote << " to lo: " << added.error();
    LoopbackHttpServer far(remote);
    ASSERT_NE(far.port(), 0);
    far.setHandler([](const RecordedRequest&) { return reply(200, chatReply("far")); });
    // The successful call above has already written a file, so the check below compares with this
    // count and not with zero.
    const size_t filesBefore = apiFiles().size();
    s.baseUrl = far.baseUrl();
    AiClient refused(s, kKey);
    // The refusal comes before any connection: the server sees no request and no file is written,
    // so neither the key nor the prompt has left the machine.
    EXPECT_EQ(failureOf(refused), AiClient::kPlainHttpRefused);
    AiClient pinger(s, kKey);
    EXPECT_THROW(waitForTask(pinger.ping()), AiException);
    EXPECT_TRUE(far.requests().empty());
    EXPECT_EQ(apiFiles().size(), filesBefore);

    // The flag lifts the refusal for the same address. The key then travels in the Authorization
    // header like on any other connection.
    s.allowPlainHttp = true;
    AiClient chosen(s, kKey);
    EXPECT_EQ(waitForTask(chosen.complete("x")), "far");
    ASSERT_EQ(far.requests().size(), 1u);
    EXPECT_EQ(far.requests()[0].header("Authorization"), "Bearer " + kKey);
}

TEST_F(AiClientTest, KeyEchoedInTheAnswerIsRedacted) {
    server.enqueue(reply(200, chatReply(R"({"summary":"your key )" + kKey + R"( works"})")));
    AiClient client(settings(AiProvider::openaiCompatible), kKey);
    // The answer is redacted before the caller gets it, not only in the logs, and stays valid
    // JSON, so the advice can still be read.
    EXPECT_EQ(waitForTask(client.complete("x")), R"({"summary":"your key ***REDACTED*** works"})");
}

TEST_F(AiClientTest, RedirectIsNotFollowed) {
    // A 307 asks for the same POST at the new place, so following it would hand the key and the
    // prompt to a host the user did not choose. The target is a port where no server is expected,
    // so a followed redirect would show a connection error instead of the 307 message.
    server.enqueue(reply(307, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}));
    AiClient client(settings(AiProvider::openrouter), kKey);
    EXPECT_EQ(failureOf(client), "The AI provider returned an error (307).");
    EXPECT_EQ(server.requests().size(), 1u);
}
