/*
 * Maps the chosen language-model row to a ChatProvider, giving nothing when its address or key is
 * empty, as the key is when it could not be decrypted.
 */
#include "domain/assistant/LlmProviders.h"

#include "domain/assistant/ModelProviders.h"

namespace corvane::llmproviders {

std::optional<ChatProvider> activeChatProvider(Env &env)
{
    auto stored = modelproviders::chosen(env, modelproviders::Kind::Llm);
    if (!stored || stored->apiKey.empty() || stored->baseUrl.empty()) {
        return std::nullopt;
    }
    ChatProvider provider;
    provider.name = std::move(stored->name);
    provider.baseUrl = std::move(stored->baseUrl);
    provider.apiKey = std::move(stored->apiKey);
    provider.model = std::move(stored->model);
    // Unset values keep the ChatProvider defaults, 0.7 and 2000.
    if (stored->temperature) {
        provider.temperature = *stored->temperature;
    }
    if (stored->maxTokens) {
        provider.maxTokens = static_cast<int>(*stored->maxTokens);
    }
    return provider;
}

} // namespace corvane::llmproviders
