/*
 * Compares the OpenAPI document with the router's own table and with what the running service
 * hands out. Both sides are reduced to keys such as "GET /tasks/{}" by the same routeKey, so they
 * can be compared as sets and looked up in each other. The first two tests need just the file and
 * http::routeTable(); the last one sends a request and compares bytes.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <boost/json/parse.hpp>

#include "http/Routes.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// Read as binary, since the served body is compared with it byte for byte. A file that cannot be
// opened gives an empty string, on which json::parse throws.
std::string documentText()
{
    std::ifstream source(CORVANE_OPENAPI_PATH, std::ios::binary);
    std::ostringstream text;
    text << source.rdbuf();
    return text.str();
}

// "GET /tasks/{}": parameter names do not matter, only where parameters are.
std::string routeKey(std::string method, const std::string &path)
{
    // "/tasks/{id}/reminders" becomes "/tasks/{}/reminders".
    static const std::regex kParameter(R"(\{[^}]*\})");
    return method + ' ' + std::regex_replace(path, kParameter, "{}");
}

// The document writes methods in lower case and the router in upper case; keys use the router's
// form.
std::string upper(std::string text)
{
    for (char &c : text) {
        // The inner cast matters: toupper is undefined for a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::set<std::string> routerKeys()
{
    std::set<std::string> keys;
    for (const auto &route : http::routeTable()) {
        keys.insert(routeKey(route.method, route.pattern));
    }
    return keys;
}

// Each operation of the document by its key.
std::map<std::string, json::object> documentOperations(const json::object &document)
{
    // A path item may also hold members such as "parameters" or "summary", which are not
    // operations and must not become keys.
    static const std::set<std::string> kMethods {"get", "put", "post", "delete", "patch", "options", "head", "trace"};
    std::map<std::string, json::object> operations;
    for (const auto &[path, item] : document.at("paths").as_object()) {
        for (const auto &[method, operation] : item.as_object()) {
            if (kMethods.contains(std::string(method))) {
                operations.emplace(routeKey(upper(std::string(method)), std::string(path)), operation.as_object());
            }
        }
    }
    return operations;
}

// Each key starts on its own line, so the list can follow a failure message directly.
std::string listed(const std::set<std::string> &keys)
{
    std::string out;
    for (const auto &key : keys) {
        out += "\n  " + key;
    }
    return out;
}

TEST(OpenApiDocumentTest, ListsEveryRouteOfTheRouterAndNoOther)
{
    const auto document = json::parse(documentText()).as_object();
    std::set<std::string> documented;
    for (const auto &[key, operation] : documentOperations(document)) {
        documented.insert(key);
    }
    const auto routed = routerKeys();
    std::set<std::string> undocumented;
    // set_difference needs both ranges sorted the same way, which std::set provides. This call
    // finds routes without documentation, the next one documentation without a route.
    std::set_difference(routed.begin(), routed.end(), documented.begin(), documented.end(),
        std::inserter(undocumented, undocumented.end()));
    std::set<std::string> unrouted;
    std::set_difference(
        documented.begin(), documented.end(), routed.begin(), routed.end(), std::inserter(unrouted, unrouted.end()));
    EXPECT_TRUE(undocumented.empty()) << "routes missing from docs/openapi.json:" << listed(undocumented);
    EXPECT_TRUE(unrouted.empty()) << "docs/openapi.json lists routes the router lacks:" << listed(unrouted);
    // The document's paths leave out this prefix, as the router's patterns do, or the keys above
    // would not match.
    EXPECT_EQ(document.at("servers").at(0).at("url"), "/api/v1");
}

// What the document promises a client about signing in and idempotent retries must be what
// the router does: the access of each route, and the Idempotency-Key on the writes the
// service keeps answers for (those of a signed-in caller).
TEST(OpenApiDocumentTest, SecurityAndIdempotencyFollowEachRoutesAccess)
{
    const auto document = json::parse(documentText()).as_object();
    const auto operations = documentOperations(document);
    // Parsed values are compared, so spacing in the document does not matter.
    const auto security = [](const char *text) { return json::parse(text); };
    // An empty list means no sign-in. The empty object beside "bearer" makes the token optional. A
    // new http::Access value needs a row here, because at() throws on a missing key.
    const std::map<http::Access, json::value> expected {
        {http::Access::Public, security("[]")},
        {http::Access::Caller, security(R"([{}, {"bearer": []}])")},
        {http::Access::User, security(R"([{"bearer": []}])")},
        {http::Access::Admin, security(R"([{"bearer": ["ADMIN"]}])")},
    };
    for (const auto &route : http::routeTable()) {
        const std::string key = routeKey(route.method, route.pattern);
        const auto found = operations.find(key);
        if (found == operations.end()) {
            continue; // reported by the test above
        }
        const json::object &operation = found->second;
        ASSERT_TRUE(operation.contains("security")) << key;
        EXPECT_EQ(operation.at("security"), expected.at(route.access)) << key;

        bool takesKey = false;
        if (const auto *parameters = operation.if_contains("parameters")) {
            for (const auto &parameter : parameters->as_array()) {
                // Parameters written inline have no "$ref" and are passed over; the key counts
                // only as a reference to the shared component.
                const auto *ref = parameter.as_object().if_contains("$ref");
                takesKey = takesKey || (ref != nullptr && *ref == "#/components/parameters/IdempotencyKey");
            }
        }
        const std::string method = route.method;
        const bool write = method == "POST" || method == "PATCH" || method == "PUT" || method == "DELETE";
        // Checked in both directions: a POST for signed-in users must list the key, while a GET or
        // a public POST must not.
        EXPECT_EQ(takesKey, write && route.access != http::Access::Public) << key;
    }
}

class OpenApiServedTest : public ServiceTest { };

TEST_F(OpenApiServedTest, ServesTheDocumentToAnyone)
{
    const std::string expected = documentText();
    ASSERT_FALSE(expected.empty());
    const auto answer = http.get("/api/v1/openapi.json");
    EXPECT_EQ(answer.status, 200);
    // "application/json" is 16 characters long, so a charset after it is accepted.
    EXPECT_EQ(answer.header("content-type").substr(0, 16), "application/json");
    // Not EXPECT_EQ: a mismatch would print the whole document twice.
    EXPECT_TRUE(answer.rawBody == expected) << "the served document is not docs/openapi.json (" << answer.rawBody.size()
                                            << " bytes against " << expected.size() << "): rebuild the service";
    const auto served = json::parse(answer.rawBody).as_object();
    EXPECT_EQ(served.at("openapi"), "3.1.0");
    // The document also describes the route that serves it.
    EXPECT_TRUE(served.at("paths").as_object().contains("/openapi.json"));
}

} // namespace
} // namespace corvane::test
