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

// Member name, as persisted and logged.
std::string_view aiProviderName(AiProvider p);
// The provider of that name; nothing for an unknown name.
std::optional<AiProvider> parseAiProvider(std::string_view name);
std::string_view aiProviderLabel(AiProvider p);
std::string_view aiProviderDefaultBaseUrl(AiProvider p);
std::string_view aiProviderDefaultModel(AiProvider p);

std::string_view reasoningEffortName(ReasoningEffort e);
std::string_view reasoningEffortLabel(ReasoningEffort e);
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
