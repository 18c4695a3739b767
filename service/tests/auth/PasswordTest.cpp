/*
 * Runs the password endpoints of a TestServer over HTTP: setting, signing in with, changing and
 * resetting a password, and binding an address to a guest account. Tests usually create an account
 * with emailUser, get a mailed code through freshCode, send the request, and then call /users/me
 * with older access tokens to see which sessions are still alive. The server's clock is shared
 * state: freshCode moves it forward by 61 seconds each time, so the order of calls affects how old
 * codes and tokens are.
 */
#include "domain/accounts/Sessions.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class PasswordTest : public ServiceTest {
protected:
    // Asks for a new code and reads it back from the test mailer. The status of the send is not
    // checked here, so a refused send would only show in the caller's own assertions.
    std::string freshCode(const std::string &email)
    {
        // Signing up through emailUser has already mailed a code to the address, so just over a
        // minute passes before the next one is requested.
        server.clock.advanceMs(61'000);
        http.post("/api/v1/auth/email/send-code", toJson({{"email", email}}));
        return server.mailer.lastCodeFor(email);
    }
    // Hands back the whole reply without asserting anything, because refusals are expected results
    // here as often as sign-ins are.
    Reply passwordLogin(const std::string &email, const std::string &password)
    {
        return http.post("/api/v1/auth/email/login-password",
            toJson({{"email", email}, {"password", password}, {"deviceId", "dev"}}));
    }
};

TEST_F(PasswordTest, SetPasswordThenSignInWithIt)
{
    const auto user = server.emailUser("p@example.com");
    // freshCode runs while the body is being built, so the code is mailed before this request goes
    // out. No token is sent: the code alone shows who owns the address.
    const auto set = http.post("/api/v1/auth/password/set",
        toJson({{"email", "p@example.com"}, {"code", freshCode("p@example.com")}, {"password", "secret1"}}));
    ASSERT_EQ(set.status, 200) << set.message();

    const auto ok = passwordLogin("P@example.com", "secret1");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.data().at("user").at("id"), json::value(user.userId));
    EXPECT_EQ(ok.data().at("user").at("hasPassword"), true);
}

// Three different causes must give the same status and the same text, so the answer does not
// reveal which addresses have an account or a password.
TEST_F(PasswordTest, WrongPasswordAndUnknownAddressLookAlike)
{
    server.emailUser("q@example.com");
    http.post("/api/v1/auth/password/set",
        toJson({{"email", "q@example.com"}, {"code", freshCode("q@example.com")}, {"password", "secret1"}}));
    // This account exists but has never been given a password.
    server.emailUser("nopassword@example.com");
    const auto wrong = passwordLogin("q@example.com", "wrong-one");
    const auto unknown = passwordLogin("nobody@example.com", "secret1");
    const auto noPassword = passwordLogin("nopassword@example.com", "secret1");
    // The list holds pointers because an initializer list of Reply values would copy each reply.
    for (const auto *reply : {&wrong, &unknown, &noPassword}) {
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->message(), "邮箱或密码错误");
    }
}

TEST_F(PasswordTest, PasswordRulesMatchTheClient)
{
    // The lengths sit just outside the limits: "12345" is one short of 6, and 129 is one over 128.
    // The number 123456 has six digits but fails for its type, and the last body omits the field.
    const std::vector<std::pair<json::object, std::string>> cases = {
        {{{"email", "r@example.com"}, {"code", "123456"}, {"password", "12345"}}, "密码至少 6 位"},
        {{{"email", "r@example.com"}, {"code", "123456"}, {"password", std::string(129, 'x')}}, "密码不能超过 128 位"},
        {{{"email", "r@example.com"}, {"code", "123456"}, {"password", 123456}}, "字段 password 必须是字符串"},
        {{{"email", "r@example.com"}, {"code", "123456"}}, "缺少字段 password"},
    };
    for (const auto &[body, message] : cases) {
        const auto reply = http.post("/api/v1/auth/password/set", toJson(body));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.message(), message);
    }
}

TEST_F(PasswordTest, ChangePasswordChecksTheOldOneAndEndsOtherSessions)
{
    const auto first = server.emailUser("s@example.com");
    http.post("/api/v1/auth/password/set",
        toJson({{"email", "s@example.com"}, {"code", freshCode("s@example.com")}, {"password", "secret1"}}));
    // The change is made from this second session. Setting a first password leaves `first` signed
    // in, so its 401 further down is the effect of the change.
    const auto second = passwordLogin("s@example.com", "secret1");
    const std::string token(second.data().at("accessToken").as_string());

    // The token is valid, so a wrong old password is answered with 400 and not 401. The attempt
    // must also leave the password as it was, since the next request still passes with secret1.
    const auto wrong = http.post(
        "/api/v1/auth/password/change", toJson({{"oldPassword", "nope!!"}, {"newPassword", "secret2"}}), token);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.message(), "密码错误");

    const auto changed = http.post(
        "/api/v1/auth/password/change", toJson({{"oldPassword", "secret1"}, {"newPassword", "secret2"}}), token);
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", token).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", first.accessToken).status, 401);
    EXPECT_EQ(passwordLogin("s@example.com", "secret1").status, 401);
    EXPECT_EQ(passwordLogin("s@example.com", "secret2").status, 200);
}

// The account has no password yet, so a reset also works as a first set. Unlike a first set,
// though, it ends the sessions that were already open.
TEST_F(PasswordTest, ResetWithCodeEndsEverySession)
{
    const auto user = server.emailUser("t@example.com");
    const auto reset = http.post("/api/v1/auth/password/reset",
        toJson({{"email", "t@example.com"}, {"code", freshCode("t@example.com")}, {"newPassword", "brandnew"}}));
    ASSERT_EQ(reset.status, 200) << reset.message();
    EXPECT_EQ(http.get("/api/v1/users/me", user.accessToken).status, 401);
    EXPECT_EQ(passwordLogin("t@example.com", "brandnew").status, 200);

    // lastCodeFor is used instead of freshCode to get the code the reset has just spent. The clock
    // has not moved since, so the refusal comes from reuse and not from age.
    const auto reused = http.post("/api/v1/auth/password/reset",
        toJson({{"email", "t@example.com"}, {"code", server.mailer.lastCodeFor("t@example.com")},
            {"newPassword", "another1"}}));
    EXPECT_EQ(reused.status, 400);
}

TEST_F(PasswordTest, AFirstPasswordKeepsEverySessionSignedIn)
{
    // Set from the settings page (with the caller's token) and from a client that sends none.
    for (const bool withToken : {true, false}) {
        // Each pass needs its own account, because after the first pass the address already has a
        // password.
        const std::string email = withToken ? "first@example.com" : "first-anon@example.com";
        const auto here = server.emailUser(email);
        // The second sign-in needs a mailed code of its own, so the clock moves on first.
        server.clock.advanceMs(61'000);
        const auto elsewhere = server.emailUser(email);
        const auto set = http.post("/api/v1/auth/password/set",
            toJson({{"email", email}, {"code", freshCode(email)}, {"password", "secret1"}}),
            withToken ? here.accessToken : "");
        ASSERT_EQ(set.status, 200) << set.message();

        const auto me = http.get("/api/v1/users/me", here.accessToken);
        ASSERT_EQ(me.status, 200) << withToken;
        EXPECT_EQ(me.data().at("hasPassword"), true);
        EXPECT_EQ(http.get("/api/v1/users/me", elsewhere.accessToken).status, 200) << withToken;
        // Expects exactly `here` and `elsewhere`, so it must come before the password sign-in
        // below opens another session.
        EXPECT_EQ(http.get("/api/v1/auth/sessions", here.accessToken).data().at("sessions").as_array().size(), 2U);
        EXPECT_EQ(passwordLogin(email, "secret1").status, 200);
    }
}

// Unlike a first password, a replacement ends the account's sessions, sparing only the one whose
// token came with the request.
TEST_F(PasswordTest, ReplacingAPasswordEndsTheOtherSessionsButTheCallersOwn)
{
    const auto first = server.emailUser("again@example.com");
    http.post("/api/v1/auth/password/set",
        toJson({{"email", "again@example.com"}, {"code", freshCode("again@example.com")}, {"password", "secret1"}}));
    const auto caller = passwordLogin("again@example.com", "secret1");
    const std::string token(caller.data().at("accessToken").as_string());

    const auto set = http.post("/api/v1/auth/password/set",
        toJson({{"email", "again@example.com"}, {"code", freshCode("again@example.com")}, {"password", "secret2"}}),
        token);
    ASSERT_EQ(set.status, 200) << set.message();
    EXPECT_EQ(http.get("/api/v1/users/me", token).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", first.accessToken).status, 401);

    // A caller signed in to another account keeps nothing of this one.
    const auto guest = server.guest("device-someone-else");
    // The mailed code decides whose password changes; the bearer token only decides which session
    // is spared. `token` outlived the previous set as the caller's own, but here it is just one
    // more session of the account.
    const auto byOther = http.post("/api/v1/auth/password/set",
        toJson({{"email", "again@example.com"}, {"code", freshCode("again@example.com")}, {"password", "secret3"}}),
        guest.accessToken);
    ASSERT_EQ(byOther.status, 200) << byOther.message();
    EXPECT_EQ(http.get("/api/v1/users/me", token).status, 401);
    EXPECT_EQ(http.get("/api/v1/users/me", guest.accessToken).status, 200);
}

TEST_F(PasswordTest, ASetWithAStaleTokenIsRefusedBeforeTheCodeIsUsed)
{
    const auto user = server.emailUser("stale@example.com");
    // The jump comes before freshCode, so the access token is expired while the code is still new.
    server.clock.advanceMs(sessions::kAccessLifetimeMs + 1);
    const std::string code = freshCode("stale@example.com");
    const auto body = toJson({{"email", "stale@example.com"}, {"code", code}, {"password", "secret1"}});
    const auto refused = http.post("/api/v1/auth/password/set", body, user.accessToken);
    EXPECT_EQ(refused.status, 401);

    // The client renews and sends again: the same code still works, and the session goes on.
    const auto renewed = http.post("/api/v1/auth/refresh", toJson({{"refreshToken", user.refreshToken}}));
    ASSERT_EQ(renewed.status, 200) << renewed.message();
    const std::string token(renewed.data().at("accessToken").as_string());
    // The body is identical to the refused one, so a 200 proves that the refusal left the code
    // unspent.
    ASSERT_EQ(http.post("/api/v1/auth/password/set", body, token).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", token).status, 200);
}

// Binding upgrades the guest in place: the user id and the access token stay the same while the
// role becomes USER.
TEST_F(PasswordTest, GuestBindsAnAddressAndBecomesAnAccount)
{
    const auto guest = server.guest("device-bind");
    const auto bound = http.post("/api/v1/auth/bind/email",
        toJson({{"email", "u@example.com"}, {"code", freshCode("u@example.com")}}), guest.accessToken);
    ASSERT_EQ(bound.status, 200) << bound.message();
    const auto me = http.get("/api/v1/users/me", guest.accessToken);
    EXPECT_EQ(me.data().at("email"), "u@example.com");
    EXPECT_EQ(me.data().at("role"), "USER");
    server.clock.advanceMs(61'000);
    // Signing in by mail now leads to the former guest's account instead of creating a new one.
    EXPECT_EQ(server.emailUser("u@example.com").userId, guest.userId);

    const auto other = server.guest("device-other");
    // The code is freshly mailed and valid, so the 409 can only be about the address already
    // belonging to an account.
    const auto taken = http.post("/api/v1/auth/bind/email",
        toJson({{"email", "u@example.com"}, {"code", freshCode("u@example.com")}}), other.accessToken);
    EXPECT_EQ(taken.status, 409);
}

} // namespace
} // namespace corvane::test
