#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantorra {

enum class AiProvider { openrouter, openaiCompatible, anthropicCompatible };
enum class ReasoningEffort { off, low, medium, high };

inline constexpr AiProvider kAiProviders[] = {AiProvider::openrouter, AiProvider::openaiCompatible,
                                              AiProvider::anthropicCompatible};
inline constexpr ReasoningEffort kReasoningEfforts[] = {
    ReasoningEffort::off, ReasoningEffort::low, ReasoningEffort::medium, ReasoningEffort::high};

// Every fact about a provider, in one row.
struct AiProviderFacts {
    std::string_view name;   // member name, as persisted and logged
    std::string_view label;  // shown in the provider list (translated as core text)
    std::string_view defaultBaseUrl;
    std::string_view defaultModel;
    std::string_view endpoint;  // appended to the base URL's path
    // What the Settings page says of it (translated in the Settings page's context).
    std::string_view description;
};
const AiProviderFacts& aiProviderFacts(AiProvider p);

// Every fact about a reasoning effort, in one row.
struct ReasoningEffortFacts {
    std::string_view name;          // as persisted
    std::string_view label;         // shown in the effort list (translated as core text)
    std::string_view requestValue;  // the "effort" a request asks for
};
const ReasoningEffortFacts& reasoningEffortFacts(ReasoningEffort e);

inline std::string_view aiProviderName(AiProvider p) {
    return aiProviderFacts(p).name;
}
inline std::string_view aiProviderLabel(AiProvider p) {
    return aiProviderFacts(p).label;
}
inline std::string_view aiProviderDefaultBaseUrl(AiProvider p) {
    return aiProviderFacts(p).defaultBaseUrl;
}
inline std::string_view aiProviderDefaultModel(AiProvider p) {
    return aiProviderFacts(p).defaultModel;
}
// The provider of that name; nothing for an unknown name.
std::optional<AiProvider> parseAiProvider(std::string_view name);

inline std::string_view reasoningEffortName(ReasoningEffort e) {
    return reasoningEffortFacts(e).name;
}
inline std::string_view reasoningEffortLabel(ReasoningEffort e) {
    return reasoningEffortFacts(e).label;
}
// The effort of that name; nothing for an unknown name.
std::optional<ReasoningEffort> parseReasoningEffort(std::string_view name);

// The AI copilot's configuration. The API key is never part of it.
struct AiSettings {
    bool enabled = false;
    AiProvider provider = AiProvider::openrouter;
    std::string baseUrl = std::string(aiProviderDefaultBaseUrl(AiProvider::openrouter));
    std::string model = std::string(aiProviderDefaultModel(AiProvider::openrouter));
    ReasoningEffort reasoningEffort = ReasoningEffort::low;
    // The user chose to send the key over plain http to a host other than this machine.
    bool allowPlainHttp = false;

    static AiSettings defaults() { return {}; }

    // Base URL and model are both non-blank.
    bool isComplete() const;

    // {"enabled", "provider", "baseUrl", "model", "reasoningEffort"} in this order, then
    // "allowPlainHttp" only when it is true.
    nlohmann::ordered_json toJson() const;
    // Lenient reading (unknown names fall back, the legacy "reasoning" flag is honoured);
    // throws std::invalid_argument when a value has the wrong JSON type.
    static AiSettings fromJson(const nlohmann::ordered_json& object);

    bool operator==(const AiSettings&) const = default;
};

}  // namespace vantorra
