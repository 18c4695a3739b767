/*
 * Checks the life of a session through the HTTP API: how a token pair is issued, renewed, expired,
 * listed and revoked. Most tests sign in as a guest, renew through refresh, and then call
 * /users/me to see which access tokens still work. Where the API cannot show the result, a test
 * reads the database inside runOnLoop. Expiry and the grace time after a renewal are reached by
 * advancing the server's clock, so the steps of a test depend on their order.
 */
#include "support/TestServer.h"

#include <thread>
#include <vector>

#include "db/Database.h"
#include "domain/accounts/Sessions.h"
#include "domain/kernel/Crypto.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class SessionTest : public ServiceTest {
protected:
    Reply refresh(const std::string &token)
    {
        return http.post("/api/v1/auth/refresh", toJson({{"refreshToken", token}}));
    }
};

// A renewal replaces both tokens, and the old access token stops at once although its hour is not
// over.
TEST_F(SessionTest, RefreshRotatesAndTheOldPairStopsWorking)
{
    const auto login = server.guest("device-r");
    const auto renewed = refresh(login.refreshToken);
    ASSERT_EQ(renewed.status, 200);
    const std::string access(renewed.data().at("accessToken").as_string());
    const std::string refreshToken(renewed.data().at("refreshToken").as_string());
    EXPECT_NE(access, login.accessToken);
    EXPECT_NE(refreshToken, login.refreshToken);
    EXPECT_EQ(http.get("/api/v1/users/me", access).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", login.accessToken).status, 401);
}

TEST_F(SessionTest, ReusingARotatedRefreshTokenAfterTheGraceTimeRevokesTheSession)
{
    const auto login = server.guest("device-reuse");
    const auto renewed = refresh(login.refreshToken);
    const std::string access(renewed.data().at("accessToken").as_string());
    const std::string current(renewed.data().at("refreshToken").as_string());

    // The grace time ends somewhere between the 20 seconds after which the next test still gets an
    // answer and these 31 seconds.
    server.clock.advanceMs(31'000);
    const auto replay = refresh(login.refreshToken);
    EXPECT_EQ(replay.status, 401);
    EXPECT_EQ(replay.message(), "登录已过期，请重新登录");
    // The replay takes the renewed pair down with it. That pair is only 31 seconds old, so its
    // refusal is a revocation and not an expiry.
    EXPECT_EQ(http.get("/api/v1/users/me", access).status, 401);
    EXPECT_EQ(refresh(current).status, 401);
}

TEST_F(SessionTest, TwoRenewalsAtOnceBothGetTheSameWorkingPair)
{
    const auto login = server.guest("device-two-windows");
    std::vector<Reply> replies(2);
    {
        std::vector<std::thread> windows;
        for (auto &reply : replies) {
            // Each thread writes to its own element of a vector that is no longer resized, and the
            // replies are read only after both joins.
            windows.emplace_back([&] { reply = refresh(login.refreshToken); });
        }
        for (auto &window : windows) {
            window.join();
        }
    }
    ASSERT_EQ(replies[0].status, 200) << replies[0].message();
    ASSERT_EQ(replies[1].status, 200) << replies[1].message();
    // Comparing the serialized data makes both tokens, and whatever else the answer holds, match
    // at once.
    EXPECT_EQ(toJson(replies[0].data()), toJson(replies[1].data()));

    // A lost answer retried a little later gets the same pair too, and the pair works.
    server.clock.advanceMs(20'000);
    const auto retried = refresh(login.refreshToken);
    ASSERT_EQ(retried.status, 200);
    EXPECT_EQ(toJson(retried.data()), toJson(replies[0].data()));
    const std::string access(retried.data().at("accessToken").as_string());
    EXPECT_EQ(http.get("/api/v1/users/me", access).status, 200);
    // The repeated answers must not have used up the new refresh token, so it can still be renewed
    // itself.
    EXPECT_EQ(refresh(std::string(retried.data().at("refreshToken").as_string())).status, 200);
}

TEST_F(SessionTest, TheSealedPairIsUselessWithoutTheRotatedToken)
{
    const auto login = server.guest("device-sealed");
    ASSERT_EQ(refresh(login.refreshToken).status, 200);
    std::string sealed;
    // The lambda fills `sealed` by reference, and the test reads it right after the call. A failed
    // ASSERT_TRUE in here leaves only the lambda, not the test.
    server.service().runOnLoop([&](Env &env) {
        auto stmt = env.db.prepare("SELECT sealed_pair FROM used_refresh_tokens");
        ASSERT_TRUE(stmt.step());
        sealed = stmt.getText(0);
    });
    // The rotated refresh token is itself the secret that opens the stored pair, so the database
    // row alone does not give the pair away.
    EXPECT_EQ(crypto::openWithSecret("another-token", sealed), std::nullopt);
    EXPECT_NE(crypto::openWithSecret(login.refreshToken, sealed), std::nullopt);

    // Past the grace time maintenance wipes it.
    server.clock.advanceMs(31'000);
    server.service().runOnLoop([&](Env &env) {
        // Maintenance is called by hand here. The count is 0 whether it clears the column or
        // deletes the row; the test accepts either.
        sessions::purgeExpired(env);
        auto stmt = env.db.prepare("SELECT COUNT(*) FROM used_refresh_tokens WHERE sealed_pair IS NOT NULL");
        stmt.step();
        EXPECT_EQ(stmt.getInt(0), 0);
    });
}

TEST_F(SessionTest, AccessTokensExpireAfterAnHourRefreshTokensAfterThirtyDays)
{
    const auto login = server.guest("device-exp");
    // 61 minutes is one minute past the access token's hour. The refresh token has to outlive it,
    // as the renewal below shows.
    server.clock.advanceMs(61 * 60'000);
    const auto expired = http.get("/api/v1/users/me", login.accessToken);
    EXPECT_EQ(expired.status, 401);
    const auto renewed = refresh(login.refreshToken);
    ASSERT_EQ(renewed.status, 200);

    // The LL is needed: 31 * 24 * 60 * 60'000 is 2,678,400,000, which is more than a 32-bit int
    // can hold. The days count from the renewal, since the renewed token is the one tried.
    server.clock.advanceMs(31LL * 24 * 60 * 60'000);
    EXPECT_EQ(refresh(std::string(renewed.data().at("refreshToken").as_string())).status, 401);
}

TEST_F(SessionTest, UnknownAndMalformedTokens)
{
    EXPECT_EQ(refresh("made-up").status, 401);
    // A token of the wrong JSON type is a malformed request, hence 400, while an unknown string is
    // a failed sign-in, hence 401.
    EXPECT_EQ(http.post("/api/v1/auth/refresh", toJson({{"refreshToken", 7}})).status, 400);
    EXPECT_EQ(http.get("/api/v1/users/me", "made-up").status, 401);
    // Calls send directly in order to supply an Authorization header with a scheme other than
    // Bearer.
    const auto noScheme = http.send("GET", "/api/v1/users/me", "", "", {{"Authorization", "Basic abc"}});
    EXPECT_EQ(noScheme.status, 401);
}

TEST_F(SessionTest, ListsSessionsWithDeviceNameAndCurrentId)
{
    // Only the session this opens matters: it is the other entry in the list, next to the one
    // asking.
    const auto first = server.guest("device-list");
    // The same deviceId leads to the same guest user, so this adds a second session. Its
    // User-Agent is what the list later shows as the device name.
    const auto second = http.post(
        "/api/v1/auth/guest", toJson({{"deviceId", "device-list"}}), "", {{"User-Agent", "Corvane Desktop (Test)"}});
    const std::string token(second.data().at("accessToken").as_string());
    const auto listed = http.get("/api/v1/auth/sessions?limit=100", token);
    ASSERT_EQ(listed.status, 200);
    const auto &sessions = listed.data().at("sessions").as_array();
    ASSERT_EQ(sessions.size(), 2U);
    // The current id has to point at the entry of the session whose token made the request, which
    // the device name then confirms.
    const auto &currentId = listed.data().at("currentSessionId");
    const auto current
        = std::find_if(sessions.begin(), sessions.end(), [&](const json::value &s) { return s.at("id") == currentId; });
    ASSERT_NE(current, sessions.end());
    EXPECT_EQ(current->at("deviceName"), "Corvane Desktop (Test)");
    EXPECT_TRUE(current->at("lastUsedAt").is_string());
    EXPECT_EQ(http.get("/api/v1/auth/sessions?limit=0", token).status, 400);
    (void)first;
}

TEST_F(SessionTest, RevokeOneOrAllOthersButNeverAnotherUsersSession)
{
    // One deviceId gives one user with three sessions; `b` is a different user.
    const auto a1 = server.guest("device-x");
    const auto a2 = server.guest("device-x");
    const auto a3 = server.guest("device-x");
    const auto b = server.guest("device-y");
    const auto bSessions = http.get("/api/v1/auth/sessions", b.accessToken);
    const std::string bSession(bSessions.data().at("currentSessionId").as_string());
    // Someone else's session is answered with 404, as if the id did not exist, and it stays signed
    // in.
    EXPECT_EQ(http.del("/api/v1/auth/sessions/" + bSession, a1.accessToken).status, 404);
    EXPECT_EQ(http.get("/api/v1/users/me", b.accessToken).status, 200);

    const auto a2Sessions = http.get("/api/v1/auth/sessions", a2.accessToken);
    const std::string a2Session(a2Sessions.data().at("currentSessionId").as_string());
    EXPECT_EQ(http.del("/api/v1/auth/sessions/" + a2Session, a1.accessToken).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", a2.accessToken).status, 401);

    // a2 is already gone, so this call has a3 left to end while sparing the caller.
    EXPECT_EQ(http.del("/api/v1/auth/sessions/others", a1.accessToken).status, 200);
    EXPECT_EQ(http.get("/api/v1/users/me", a3.accessToken).status, 401);
    EXPECT_EQ(http.get("/api/v1/users/me", a1.accessToken).status, 200);
    EXPECT_EQ(http.get("/api/v1/auth/sessions", a1.accessToken).data().at("sessions").as_array().size(), 1U);
}

TEST_F(SessionTest, TokensAreStoredOnlyAsHashes)
{
    const auto login = server.guest("device-hash");
    bool found = false;
    server.service().runOnLoop([&](Env &env) {
        // Looks for both raw tokens in both hash columns, so a token stored unhashed would be
        // found even if it sat in the wrong column.
        auto stmt = env.db.prepare("SELECT COUNT(*) FROM sessions WHERE access_hash = ? OR refresh_hash = ? "
                                   "OR access_hash = ? OR refresh_hash = ?");
        stmt.bind(1, login.accessToken)
            .bind(2, login.accessToken)
            .bind(3, login.refreshToken)
            .bind(4, login.refreshToken);
        stmt.step();
        found = stmt.getInt(0) != 0;
    });
    EXPECT_FALSE(found);
}

} // namespace
} // namespace corvane::test
