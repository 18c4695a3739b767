/*
 * Checks which address counts as the client when requests may come through proxies, and that
 * sign-in throttling follows that address. A table first tests the address function by itself; two
 * server tests then send failing sign-ins with a chosen X-Forwarded-For value. They differ in
 * whether loopback, where the test client connects from, is a trusted proxy.
 */
#include "http/ClientAddress.h"

#include <algorithm>

#include "support/TestServer.h"

namespace corvane::test {
namespace {

TEST(ClientAddressTest, OnlyATrustedProxyNamesTheClient)
{
    const std::vector<std::string> proxies = {"10.0.0.5", "10.0.0.6"};
    struct Case {
        const char *name;
        const char *peer;
        std::optional<std::string> forwardedFor;
        const char *client;
    };
    // The expected values follow from reading the header from its right end. While the current
    // address is a trusted proxy, the next hop replaces it; the first address that is not a
    // trusted proxy is the client. A hop that does not parse stops the walk at the last good
    // address, so junk behind the second proxy yields that proxy, and whatever a client wrote
    // further left is not reached.
    const Case cases[] = {
        {"no proxy, no header", "203.0.113.7", std::nullopt, "203.0.113.7"},
        {"a client writing the header itself", "203.0.113.7", "198.51.100.1", "203.0.113.7"},
        {"through the proxy", "10.0.0.5", "198.51.100.1", "198.51.100.1"},
        {"a client's own entry before the proxy's", "10.0.0.5", "1.2.3.4, 198.51.100.1", "198.51.100.1"},
        {"two trusted proxies in a row", "10.0.0.5", "198.51.100.1,10.0.0.6", "198.51.100.1"},
        {"the proxy without a header", "10.0.0.5", std::nullopt, "10.0.0.5"},
        {"a malformed hop", "10.0.0.5", "1.2.3.4, not-an-address", "10.0.0.5"},
        {"a malformed hop behind the second proxy", "10.0.0.5", "junk, 10.0.0.6", "10.0.0.6"},
        {"IPv6 client", "10.0.0.5", " 2001:db8::1 ", "2001:db8::1"},
        {"a v4-mapped peer", "::ffff:10.0.0.5", "198.51.100.1", "198.51.100.1"},
        {"an empty header", "10.0.0.5", "", "10.0.0.5"},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, std::string>> headers = {{"accept", "*/*"}};
        // Keeps a missing header apart from an empty one; the table has a row for each.
        if (c.forwardedFor) {
            headers.emplace_back("x-forwarded-for", *c.forwardedFor);
        }
        EXPECT_EQ(http::clientAddress(c.peer, headers, proxies), c.client) << c.name;
    }
    // A header split over several fields reads as one list, in order.
    EXPECT_EQ(http::clientAddress(
                  "10.0.0.5", {{"x-forwarded-for", "198.51.100.1"}, {"x-forwarded-for", "10.0.0.6"}}, proxies),
        "198.51.100.1");
}

// Each index signs in to a different account, so a limit kept per account is not what the repeated
// attempts run into. A 401 means the password was checked, a 429 that the attempt was throttled.
Reply wrongPassword(const HttpClient &http, int i, const std::string &client)
{
    return http.post("/api/v1/auth/email/login-password",
        toJson({{"email", "spray" + std::to_string(i) + "@example.com"}, {"password", "wrong"}, {"deviceId", "dev"}}),
        "", {{"X-Forwarded-For", client}});
}

int refusals(const std::vector<int> &statuses)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), 429));
}

// The sign-in limits per client address behind a reverse proxy: each client is counted on its
// own, not every user behind the proxy together, and nobody escapes by writing the header.
TEST(ClientAddressTest, SignInLimitsCountEachClientBehindATrustedProxy)
{
    TestServerOptions options;
    options.trustedProxies = {"127.0.0.1"};
    TestServer server(options);
    const auto http = server.client();
    std::vector<int> first;
    for (int i = 0; i < 25; ++i) {
        first.push_back(wrongPassword(http, i, "198.51.100.1").status);
    }
    // Any refusal will do: the test fixes that the limit lies below 25 attempts, not its exact
    // value.
    EXPECT_GT(refusals(first), 0) << "one client spraying accounts is throttled";
    // Index 100 was not used in the loop, so the client address is what this attempt is judged by.
    EXPECT_EQ(wrongPassword(http, 100, "198.51.100.2").status, 401) << "another client behind the proxy is not";
}

TEST(ClientAddressTest, WithoutATrustedProxyTheHeaderChangesNothing)
{
    TestServer server;
    const auto http = server.client();
    std::vector<int> statuses;
    // Every attempt claims another address, yet all come from one peer. Were the header believed,
    // each would count as a first attempt and none of the 25 would be refused.
    for (int i = 0; i < 25; ++i) {
        statuses.push_back(wrongPassword(http, i, "198.51.100." + std::to_string(i)).status);
    }
    EXPECT_GT(refusals(statuses), 0) << "a made-up X-Forwarded-For escaped the client limit";
}

} // namespace
} // namespace corvane::test
