#pragma once

#include <optional>
#include <string>

#include "domain/kernel/Env.h"

// The language-model providers the administrators configure; the assistant asks for the one
// to use. API keys leave this module only here, decrypted, for the request to the provider.
namespace corvane::llmproviders {

// An OpenAI-compatible chat-completions endpoint.
struct ChatProvider {
    std::string name;
    std::string baseUrl; // e.g. https://api.openai.com/v1 (the client appends /chat/completions)
    std::string apiKey;
    std::string model;
    double temperature = 0.7;
    int maxTokens = 2000;
};

// The default provider when it is switched on, else the first active one; nothing when none
// is configured (the assistant then uses its built-in engine).
std::optional<ChatProvider> activeChatProvider(Env &env);

} // namespace corvane::llmproviders
