/*
 * Keeps one constant row of facts per AI provider and per reasoning effort, and converts settings
 * to and from JSON. Enum values index the rows directly, while the parse functions go the other
 * way by comparing a name with each row's name. Saving writes those names and loading parses them
 * back, so the name column is also the storage format. Loading settles the provider before the
 * base URL and model, because their defaults come from that provider's row.
 */
#include "services/ai/ai_settings.h"

#include "util/text_util.h"

#include <QtGlobal>
#include <iterator>
#include <stdexcept>

namespace vantorra {

namespace {

// In the order of AiProvider.
constexpr AiProviderFacts kProviders[] = {
    {"openrouter", QT_TRANSLATE_NOOP("vantorra::CoreText", "OpenRouter"),
     "https://openrouter.ai/api/v1", "deepseek/deepseek-v4-flash-0731", "/chat/completions",
     QT_TRANSLATE_NOOP("vantorra::SettingsPage",
                       "POST {baseUrl}/chat/completions · OpenRouter routes to many models "
                       "(OpenAI, Anthropic, DeepSeek, Llama…) behind one key.")},
    {"openaiCompatible", QT_TRANSLATE_NOOP("vantorra::CoreText", "OpenAI-compatible"),
     "https://api.openai.com/v1", "gpt-4o-mini", "/chat/completions",
     QT_TRANSLATE_NOOP("vantorra::SettingsPage",
                       "POST {baseUrl}/chat/completions · works with OpenAI, Azure, Groq, Ollama "
                       "and other OpenAI-style servers.")},
    {"anthropicCompatible", QT_TRANSLATE_NOOP("vantorra::CoreText", "Anthropic-compatible"),
     "https://api.anthropic.com", "claude-3-5-haiku-latest", "/v1/messages",
     QT_TRANSLATE_NOOP("vantorra::SettingsPage",
                       "POST {baseUrl}/v1/messages · works with the Anthropic API and compatible "
                       "gateways.")},
};
// Checks only the number of rows: two swapped rows would still compile and give each provider the
// other's facts.
static_assert(std::size(kProviders) == std::size(kAiProviders));

// In the order of ReasoningEffort.
constexpr ReasoningEffortFacts kEfforts[] = {
    {"off", QT_TRANSLATE_NOOP("vantorra::CoreText", "Off"), "none"},
    {"low", QT_TRANSLATE_NOOP("vantorra::CoreText", "Low"), "low"},
    {"medium", QT_TRANSLATE_NOOP("vantorra::CoreText", "Medium"), "medium"},
    {"high", QT_TRANSLATE_NOOP("vantorra::CoreText", "High"), "high"},
};
static_assert(std::size(kEfforts) == std::size(kReasoningEfforts));

}  // namespace

const AiProviderFacts& aiProviderFacts(AiProvider p) {
    const auto i = static_cast<std::size_t>(p);
    // A negative value becomes a huge index in the cast, so this one comparison covers both ends
    // of the range.
    return i < std::size(kProviders) ? kProviders[i] : kProviders[0];
}

const ReasoningEffortFacts& reasoningEffortFacts(ReasoningEffort e) {
    const auto i = static_cast<std::size_t>(e);
    // The fallback is row 1, "low", which matches the default effort in AiSettings; row 0 would
    // turn reasoning off.
    return i < std::size(kEfforts) ? kEfforts[i] : kEfforts[1];
}

// The match is exact and case-sensitive: "openrouter" is found, "OpenRouter" is not. Renaming a
// row makes settings saved under the old name load as openrouter.
std::optional<AiProvider> parseAiProvider(std::string_view name) {
    for (const AiProvider p : kAiProviders)
        if (aiProviderName(p) == name) return p;
    return std::nullopt;
}

std::optional<ReasoningEffort> parseReasoningEffort(std::string_view name) {
    for (const ReasoningEffort e : kReasoningEfforts)
        if (reasoningEffortName(e) == name) return e;
    return std::nullopt;
}

bool AiSettings::isComplete() const {
    return !isBlank(baseUrl) && !isBlank(model);
}

nlohmann::ordered_json AiSettings::toJson() const {
    nlohmann::ordered_json j;
    j["enabled"] = enabled;
    j["provider"] = std::string(aiProviderName(provider));
    j["baseUrl"] = baseUrl;
    j["model"] = model;
    j["reasoningEffort"] = std::string(reasoningEffortName(reasoningEffort));
    // Written only once chosen: the usual settings keep their five members.
    if (allowPlainHttp) j["allowPlainHttp"] = true;
    return j;
}

namespace {

// A text member, or nothing when absent or null; any other type is refused.
std::optional<std::string> optionalText(const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    // Null counts as absent, so the caller applies its default, whereas a number such as 5 throws.
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
    return it->get<std::string>();
}

}  // namespace

AiSettings AiSettings::fromJson(const nlohmann::ordered_json& o) {
    if (!o.is_object()) throw std::invalid_argument("AI settings are not an object");
    AiSettings s;

    s.provider =
        parseAiProvider(optionalText(o, "provider").value_or("")).value_or(AiProvider::openrouter);

    // A present key wins even if its name is unknown: {"reasoningEffort": "max", "reasoning":
    // false} gives low, not off.
    if (o.contains("reasoningEffort")) {
        s.reasoningEffort = parseReasoningEffort(optionalText(o, "reasoningEffort").value_or(""))
                                .value_or(ReasoningEffort::low);
    } else {
        auto it = o.find("reasoning");
        // Only a literal false means off; true, a missing flag or a value of another type gives
        // low without an error.
        const bool legacyOff = it != o.end() && it->is_boolean() && !it->get<bool>();
        s.reasoningEffort = legacyOff ? ReasoningEffort::off : ReasoningEffort::low;
    }

    if (auto it = o.find("enabled"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean()) throw std::invalid_argument("\"enabled\" is not a boolean");
        s.enabled = it->get<bool>();
    } else {
        s.enabled = false;
    }

    // When absent, the member keeps its initial false, which is why toJson can leave it out.
    if (auto it = o.find("allowPlainHttp"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean()) throw std::invalid_argument("\"allowPlainHttp\" is not a boolean");
        s.allowPlainHttp = it->get<bool>();
    }

    const auto baseUrl = optionalText(o, "baseUrl");
    s.baseUrl = (baseUrl && !isBlank(*baseUrl)) ? *baseUrl
                                                : std::string(aiProviderDefaultBaseUrl(s.provider));
    const auto model = optionalText(o, "model");
    s.model =
        (model && !isBlank(*model)) ? *model : std::string(aiProviderDefaultModel(s.provider));
    return s;
}

}  // namespace vantorra
