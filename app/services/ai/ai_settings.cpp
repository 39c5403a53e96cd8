#include "services/ai/ai_settings.h"

#include "util/text_util.h"

#include <stdexcept>

namespace vantorra {

std::string_view aiProviderName(AiProvider p) {
    switch (p) {
        case AiProvider::openaiCompatible:
            return "openaiCompatible";
        case AiProvider::anthropicCompatible:
            return "anthropicCompatible";
        case AiProvider::openrouter:
            break;
    }
    return "openrouter";
}

std::optional<AiProvider> parseAiProvider(std::string_view name) {
    for (const AiProvider p : kAiProviders)
        if (aiProviderName(p) == name) return p;
    return std::nullopt;
}

std::string_view aiProviderLabel(AiProvider p) {
    switch (p) {
        case AiProvider::openaiCompatible:
            return "OpenAI-compatible";
        case AiProvider::anthropicCompatible:
            return "Anthropic-compatible";
        case AiProvider::openrouter:
            break;
    }
    return "OpenRouter";
}

std::string_view aiProviderDefaultBaseUrl(AiProvider p) {
    switch (p) {
        case AiProvider::openaiCompatible:
            return "https://api.openai.com/v1";
        case AiProvider::anthropicCompatible:
            return "https://api.anthropic.com";
        case AiProvider::openrouter:
            break;
    }
    return "https://openrouter.ai/api/v1";
}

std::string_view aiProviderDefaultModel(AiProvider p) {
    switch (p) {
        case AiProvider::openaiCompatible:
            return "gpt-4o-mini";
        case AiProvider::anthropicCompatible:
            return "claude-3-5-haiku-latest";
        case AiProvider::openrouter:
            break;
    }
    return "deepseek/deepseek-v4-flash-0731";
}

std::string_view reasoningEffortName(ReasoningEffort e) {
    switch (e) {
        case ReasoningEffort::off:
            return "off";
        case ReasoningEffort::medium:
            return "medium";
        case ReasoningEffort::high:
            return "high";
        case ReasoningEffort::low:
            break;
    }
    return "low";
}

std::string_view reasoningEffortLabel(ReasoningEffort e) {
    switch (e) {
        case ReasoningEffort::off:
            return "Off";
        case ReasoningEffort::medium:
            return "Medium";
        case ReasoningEffort::high:
            return "High";
        case ReasoningEffort::low:
            break;
    }
    return "Low";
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

    if (o.contains("reasoningEffort")) {
        s.reasoningEffort = parseReasoningEffort(optionalText(o, "reasoningEffort").value_or(""))
                                .value_or(ReasoningEffort::low);
    } else {
        auto it = o.find("reasoning");
        const bool legacyOff = it != o.end() && it->is_boolean() && !it->get<bool>();
        s.reasoningEffort = legacyOff ? ReasoningEffort::off : ReasoningEffort::low;
    }

    if (auto it = o.find("enabled"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean()) throw std::invalid_argument("\"enabled\" is not a boolean");
        s.enabled = it->get<bool>();
    } else {
        s.enabled = false;
    }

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
