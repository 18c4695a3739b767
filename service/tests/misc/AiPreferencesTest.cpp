/*
 * Saves an AI preference profile over HTTP and reads it back, covering the unsaved state, a round
 * trip and refused input. The fixture signs in a guest for each test, and its put and get send
 * that token. Bodies are compared as serialized text, so key order counts as well as values.
 */
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

class AiPreferencesTest : public ServiceTest {
protected:
    Reply put(const json::value &body) { return http.send("PUT", "/api/v1/ai/preferences", toJson(body), token, {}); }
    Reply get() { return http.get("/api/v1/ai/preferences", token); }

    std::string token = server.guest("prefs-device").accessToken;
};

json::array slots(const char *start = "09:00", const char *end = "11:30")
{
    return json::array {json::object {{"level", "L4"}, {"start", start}, {"end", end}, {"color", "#FF4D4F"}}};
}

TEST_F(AiPreferencesTest, NothingUntilSavedThenTheSavedProfileInTheInnerWrapper)
{
    const auto empty = get();
    ASSERT_EQ(empty.status, 200);
    // The reply's data is itself a success/data wrapper; with nothing saved the status is still
    // 200 and the inner data is null.
    EXPECT_EQ(toJson(empty.data()), R"({"success":true,"data":null})");

    json::array saved = slots();
    // An unknown key in a slot doesn't fail the save; it is missing from what is read back.
    saved[0].as_object()["extra"] = "dropped";
    ASSERT_EQ(put({{"chronotype", "night_owl"}, {"energySlots", saved}}).status, 200);
    const auto stored = get();
    EXPECT_EQ(toJson(stored.data()),
        R"({"success":true,"data":{"chronotype":"night_owl","energySlots":[{"level":"L4","start":"09:00","end":"11:30","color":"#FF4D4F"}]}})");
    EXPECT_EQ(http.get("/api/v1/ai/preferences").status, 401);
}

TEST_F(AiPreferencesTest, RefusesWhatIsNotAProfile)
{
    // In order: unknown chronotype, no slots, slots that aren't an array, hours past 24, an end
    // before its start, a slot with level L9 and no times, and 25 copies of a slot that is
    // accepted singly. The parentheses in the last matter: braces would build a two-element array.
    const std::vector<json::value> bad = {
        json::object {{"chronotype", "owl"}, {"energySlots", slots()}},
        json::object {{"chronotype", "intermediate"}},
        json::object {{"chronotype", "intermediate"}, {"energySlots", "L4"}},
        json::object {{"chronotype", "intermediate"}, {"energySlots", slots("25:00", "26:00")}},
        json::object {{"chronotype", "intermediate"}, {"energySlots", slots("11:00", "09:00")}},
        json::object {{"chronotype", "intermediate"}, {"energySlots", json::array {json::object {{"level", "L9"}}}}},
        json::object {{"chronotype", "intermediate"}, {"energySlots", json::array(25, slots()[0])}},
    };
    for (const auto &body : bad) {
        EXPECT_EQ(put(body).status, 400) << toJson(body);
    }
    // Still null after all the refusals, so no bad body was stored even in part.
    EXPECT_EQ(toJson(get().data()), R"({"success":true,"data":null})");
}

} // namespace
} // namespace corvane::test
