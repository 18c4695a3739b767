#pragma once

#include <regex>

#include "db/Database.h"
#include "domain/kernel/Env.h"
#include "support/ParsedMail.h"
#include "support/TestServer.h"

namespace corvane::test {

inline Reply sendCode(const TestServer &server, const std::string &email)
{
    return server.client().post("/api/v1/auth/email/send-code", toJson({{"email", email}}));
}

// The attempts made so far on each message in the mail queue.
inline std::vector<std::int64_t> queuedAttempts(TestServer &server)
{
    std::vector<std::int64_t> attempts;
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare("SELECT attempts FROM mail_queue");
        while (stmt.step()) {
            attempts.push_back(stmt.getInt(0));
        }
    });
    return attempts;
}

// The sign-in code in a message as a mail client shows it; empty when there is none.
inline std::string codeIn(const std::string &message)
{
    const std::string body = ParsedMail(message).bodyText();
    std::smatch match;
    return std::regex_search(body, match, std::regex("您的验证码是 ([0-9]{6})，10 分钟内有效。")) ? match[1].str() : "";
}

} // namespace corvane::test
