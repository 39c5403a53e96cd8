/*
 * Checks how AiSettings gets its defaults, is written to JSON and is read back. Reading is lenient
 * about missing, null, blank or unknown values, which fall back to defaults, but throws
 * std::invalid_argument when a value has the wrong JSON type. The provider matters beyond its own
 * field, since it selects the default base URL and model. The name and parse helpers must be exact
 * inverses, because the JSON stores enum values by name.
 */
#include "services/ai/ai_settings.h"

#include <gtest/gtest.h>

using namespace vantorra;
using json = nlohmann::ordered_json;

TEST(AiSettings, DefaultsAndProviderFacts) {
    const AiSettings d;
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.provider, AiProvider::openrouter);
    EXPECT_EQ(d.baseUrl, "https://openrouter.ai/api/v1");
    EXPECT_EQ(d.model, "deepseek/deepseek-v4-flash-0731");
    EXPECT_EQ(d.reasoningEffort, ReasoningEffort::low);
    EXPECT_EQ(aiProviderDefaultBaseUrl(AiProvider::openaiCompatible), "https://api.openai.com/v1");
    EXPECT_EQ(aiProviderDefaultBaseUrl(AiProvider::anthropicCompatible),
              "https://api.anthropic.com");
    EXPECT_EQ(aiProviderLabel(AiProvider::openaiCompatible), "OpenAI-compatible");
    EXPECT_EQ(aiProviderDefaultModel(AiProvider::anthropicCompatible), "claude-3-5-haiku-latest");
    EXPECT_EQ(reasoningEffortLabel(ReasoningEffort::medium), "Medium");
}

// ordered_json keeps insertion order, so the exact string also pins the order in which toJson()
// adds its keys. allowPlainHttp is absent because it is still false.
TEST(AiSettings, ToJsonKeepsKeyOrderAndIsCompact) {
    AiSettings s;
    s.enabled = true;
    s.provider = AiProvider::anthropicCompatible;
    s.baseUrl = "http://x";
    s.model = "m";
    s.reasoningEffort = ReasoningEffort::off;
    EXPECT_EQ(
        s.toJson().dump(),
        R"({"enabled":true,"provider":"anthropicCompatible","baseUrl":"http://x","model":"m","reasoningEffort":"off"})");
}

TEST(AiSettings, FromJsonIsLenient) {
    // One JSON input followed by the settings expected from it.
    struct Case {
        const char* json;
        bool enabled;
        AiProvider provider;
        const char* baseUrl;
        const char* model;
        ReasoningEffort effort;
    };
    // Blank strings take the default of the parsed provider, so openaiCompatible with baseUrl " "
    // gives the api.openai.com URL. The boolean "reasoning" counts only when "reasoningEffort" is
    // absent: false gives off and true gives low, while false together with "high" gives high.
    // Names are case-sensitive, so "MEDIUM" falls back to low. Strings that are not blank keep
    // their spaces, as " m " shows.
    const Case cases[] = {
        {R"({"enabled":true,"provider":"openaiCompatible","baseUrl":" ","model":""})", true,
         AiProvider::openaiCompatible, "https://api.openai.com/v1", "gpt-4o-mini",
         ReasoningEffort::low},
        {R"({"reasoning":false})", false, AiProvider::openrouter, "https://openrouter.ai/api/v1",
         "deepseek/deepseek-v4-flash-0731", ReasoningEffort::off},
        {R"({"reasoning":true})", false, AiProvider::openrouter, "https://openrouter.ai/api/v1",
         "deepseek/deepseek-v4-flash-0731", ReasoningEffort::low},
        {R"({"reasoning":false,"reasoningEffort":"high"})", false, AiProvider::openrouter,
         "https://openrouter.ai/api/v1", "deepseek/deepseek-v4-flash-0731", ReasoningEffort::high},
        {R"({"provider":"OpenRouter","reasoningEffort":null})", false, AiProvider::openrouter,
         "https://openrouter.ai/api/v1", "deepseek/deepseek-v4-flash-0731", ReasoningEffort::low},
        {R"({"provider":"anthropicCompatible","reasoningEffort":"MEDIUM","enabled":null})", false,
         AiProvider::anthropicCompatible, "https://api.anthropic.com", "claude-3-5-haiku-latest",
         ReasoningEffort::low},
        {R"({"provider":null,"baseUrl":"  http://h/ ","model":" m ","reasoningEffort":"medium"})",
         false, AiProvider::openrouter, "  http://h/ ", " m ", ReasoningEffort::medium},
    };
    for (const auto& c : cases) {
        // Adds the input to any failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.json);
        const auto s = AiSettings::fromJson(json::parse(c.json));
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.provider, c.provider);
        EXPECT_EQ(s.baseUrl, c.baseUrl);
        EXPECT_EQ(s.model, c.model);
        EXPECT_EQ(s.reasoningEffort, c.effort);
    }
}

TEST(AiSettings, FromJsonRefusesWrongTypes) {
    // The last entry is valid JSON but not an object. A parse error would not satisfy the check,
    // because the JSON library's exceptions do not derive from std::invalid_argument.
    for (const char* text : {R"({"enabled":"yes"})", R"({"provider":3})", R"({"baseUrl":[]})",
                             R"({"model":{}})", R"({"reasoningEffort":true})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(AiSettings::fromJson(json::parse(text)), std::invalid_argument);
    }
}

TEST(AiSettings, RoundTripsEveryProviderAndEffort) {
    for (auto p : kAiProviders) {
        EXPECT_EQ(parseAiProvider(aiProviderName(p)), p);
        for (auto e : kReasoningEfforts) {
            EXPECT_EQ(parseReasoningEffort(reasoningEffortName(e)), e);
            AiSettings s;
            // Varies with the provider so that both true and false make the round trip.
            s.enabled = p != AiProvider::openaiCompatible;
            s.provider = p;
            s.baseUrl = "http://127.0.0.1:1/x";
            // The non-ASCII letter checks that UTF-8 text survives dump() and parse().
            s.model = "model-é";
            s.reasoningEffort = e;
            // Goes through text rather than the JSON object alone, and compares whole settings, so
            // a field lost on either side shows up here.
            EXPECT_EQ(AiSettings::fromJson(json::parse(s.toJson().dump())), s);
        }
    }
}

TEST(AiSettings, ThePlainHttpChoiceIsStoredOnlyOnceMade) {
    // The flag is left out while false, and a missing or null value reads back as false, so JSON
    // without the key still loads. A string is refused like any other wrong type.
    AiSettings s;
    EXPECT_FALSE(s.toJson().contains("allowPlainHttp"));
    s.allowPlainHttp = true;
    const auto j = s.toJson();
    // The last element is the key added last, so the optional flag follows the fixed keys and does
    // not disturb their order.
    EXPECT_EQ(std::prev(j.end()).key(), "allowPlainHttp");
    EXPECT_EQ(AiSettings::fromJson(json::parse(j.dump())), s);
    EXPECT_FALSE(AiSettings::fromJson(json::parse(R"({"allowPlainHttp":null})")).allowPlainHttp);
    EXPECT_THROW(AiSettings::fromJson(json::parse(R"({"allowPlainHttp":"yes"})")),
                 std::invalid_argument);
}

TEST(AiSettings, UnknownNamesParseToNothing) {
    // Near misses for both parsers: "Low" differs from the stored name "low" only in case, and
    // "none" is not accepted for off. The check is that no value is returned at all, rather than
    // some default; falling back is left to fromJson.
    for (const char* name : {"", "OpenRouter", "openai", "none", "Low"}) {
        EXPECT_FALSE(parseAiProvider(name)) << name;
        EXPECT_FALSE(parseReasoningEffort(name)) << name;
    }
}

TEST(AiSettings, IsCompleteNeedsBaseUrlAndModel) {
    // Default settings are already complete. Whitespace alone counts as blank, and the model is
    // made valid again before the URL is emptied so that each check has a single cause.
    AiSettings s;
    EXPECT_TRUE(s.isComplete());
    s.model = " \t";
    EXPECT_FALSE(s.isComplete());
    s.model = "m";
    s.baseUrl = "";
    EXPECT_FALSE(s.isComplete());
}
