/*
 * Drives the admin routes for AI and speech providers on a test server, then looks behind them on
 * the server loop to compare what was stored with what was answered. Tests add a provider over
 * HTTP, change it, and ask which provider the assistant would use next. The last test needs no
 * server: it checks the key file and the sealing box built from it in a temporary directory.
 */
#include <sys/stat.h>

#include <fstream>

#include "admin/AdminFixture.h"
#include "db/Database.h"
#include "domain/assistant/LlmProviders.h"
#include "domain/kernel/SecretBox.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// The tail is what a masked answer shows; the digits in the middle are what the leak checks search
// for, so both parts must stay distinct.
constexpr const char *kKey = "sk-live-0123456789abcd";

// A body the chat route accepts as it stands, so a test that changes one field knows which field
// caused the refusal.
json::object openai(const std::string &name, const std::string &key = kKey)
{
    return {{"name", name}, {"provider", "openai"}, {"baseUrl", "https://api.openai.com/v1"}, {"apiKey", key},
        {"model", "gpt-4"}, {"temperature", 0.3}, {"maxTokens", 4096}};
}

class ProviderTest : public AdminTest {
protected:
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. The body is therefore read even after a failed status.
    json::object add(const json::object &body, const std::string &path = "/api/v1/admin/ai/providers")
    {
        const auto reply = http.post(path, toJson(body), admin.accessToken);
        EXPECT_EQ(reply.status, 200) << reply.message();
        return reply.data().as_object();
    }

    // The lambda writes to a local captured by reference, so this relies on runOnLoop finishing
    // the callback before it returns. An empty result means no provider is usable.
    std::optional<llmproviders::ChatProvider> chosen()
    {
        std::optional<llmproviders::ChatProvider> out;
        server.service().runOnLoop([&](Env &env) { out = llmproviders::activeChatProvider(env); });
        return out;
    }

    // Reads the column from the database itself, past the masking done in the answers. Pass the id
    // of an existing row, since the text is read right after one step.
    std::string storedColumn(const std::string &id)
    {
        std::string out;
        server.service().runOnLoop([&](Env &env) {
            auto stmt = env.db.prepare("SELECT api_key_sealed FROM model_providers WHERE id = ?");
            // Bind positions count from 1, while the result column below counts from 0.
            stmt.bind(1, id);
            stmt.step();
            out = stmt.getText(0);
        });
        return out;
    }
};

TEST_F(ProviderTest, KeyIsSealedAtRestAndAnsweredMasked)
{
    const auto created = add(openai("OpenAI"));
    const std::string id(created.at("id").as_string());
    EXPECT_EQ(created.at("apiKey"), "****abcd");
    EXPECT_EQ(created.at("temperature"), 0.3);
    EXPECT_EQ(created.at("maxTokens"), 4096);
    EXPECT_EQ(created.at("isActive"), true);
    EXPECT_EQ(created.at("isDefault"), false);

    const auto listed = http.get("/api/v1/admin/ai/providers", admin.accessToken);
    ASSERT_EQ(listed.status, 200);
    // Searching the raw body catches the key in any field, not just in apiKey.
    EXPECT_EQ(listed.rawBody.find("0123456789"), std::string::npos);
    EXPECT_EQ(listed.data().as_array()[0].at("apiKey"), "****abcd");

    const std::string stored = storedColumn(id);
    EXPECT_EQ(stored.find(kKey), std::string::npos);
    EXPECT_EQ(stored.find("abcd"), std::string::npos);
    // Opening the column with the server's own secrets gives back the whole key, which shows that
    // it was sealed and not merely masked or hashed.
    std::optional<std::string> opened;
    server.service().runOnLoop([&](Env &env) { opened = env.secrets.open(stored); });
    EXPECT_EQ(opened, kKey);
    // The audit log says a key was set, never which.
    EXPECT_EQ(http.get("/api/v1/admin/audit", admin.accessToken).rawBody.find("0123456789"), std::string::npos);

    const auto provider = chosen();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->apiKey, kKey);
    EXPECT_EQ(provider->baseUrl, "https://api.openai.com/v1");
    EXPECT_EQ(provider->model, "gpt-4");
    EXPECT_DOUBLE_EQ(provider->temperature, 0.3);
    EXPECT_EQ(provider->maxTokens, 4096);
}

TEST_F(ProviderTest, EditingWithoutANewKeyKeepsTheStoredOne)
{
    const std::string id(add(openai("OpenAI")).at("id").as_string());
    const std::string path = "/api/v1/admin/ai/providers/" + id;
    // No key, an empty key, and the masked key sent back all keep it.
    for (const json::value &key : {json::value(nullptr), json::value(""), json::value("****abcd")}) {
        auto body = openai("改名");
        body.erase("apiKey");
        // Null here marks a field to leave out: apiKey was erased above and only strings are put
        // back, so the request never carries a JSON null.
        if (key.is_string()) {
            body["apiKey"] = key;
        }
        const auto edited = put(path, body, admin.accessToken);
        ASSERT_EQ(edited.status, 200) << edited.message();
        EXPECT_EQ(edited.data().at("name"), "改名");
        EXPECT_EQ(edited.data().at("apiKey"), "****abcd");
        // The masked answer cannot settle this, because a mask saved as the key would end in the
        // same four characters. Only the opened key tells them apart.
        EXPECT_EQ(chosen()->apiKey, kKey);
    }
    const auto replaced = put(path, openai("改名", "sk-new-key-9999wxyz"), admin.accessToken);
    ASSERT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.data().at("apiKey"), "****wxyz");
    EXPECT_EQ(chosen()->apiKey, "sk-new-key-9999wxyz");

    // Clearing the optional numbers in the form leaves them out.
    auto plain = openai("改名");
    plain.erase("temperature");
    plain.erase("maxTokens");
    plain.erase("apiKey");
    const auto cleared = put(path, plain, admin.accessToken);
    EXPECT_TRUE(cleared.data().at("temperature").is_null());
    EXPECT_TRUE(cleared.data().at("maxTokens").is_null());
    // The answer shows null while the assistant is given 0.7, so the fallback appears only in the
    // assistant's view.
    EXPECT_DOUBLE_EQ(chosen()->temperature, 0.7);
}

TEST_F(ProviderTest, DefaultAndSwitchingDecideWhatTheAssistantUses)
{
    const std::string first(add(openai("first", "key-first-1111")).at("id").as_string());
    const std::string second(add(openai("second", "key-second-2222")).at("id").as_string());
    // Adding does not set a default, so the earlier of two active providers is used.
    EXPECT_EQ(chosen()->name, "first");

    // The default goes to second, to first and back to second, so a mark left behind on the
    // previous holder would show up in the list below.
    ASSERT_EQ(http.post("/api/v1/admin/ai/providers/" + second + "/default", "", admin.accessToken).status, 200);
    ASSERT_EQ(http.post("/api/v1/admin/ai/providers/" + first + "/default", "", admin.accessToken).status, 200);
    ASSERT_EQ(http.post("/api/v1/admin/ai/providers/" + second + "/default", "", admin.accessToken).status, 200);
    const auto list = http.get("/api/v1/admin/ai/providers", admin.accessToken).data().as_array();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].at("isDefault"), false);
    EXPECT_EQ(list[1].at("isDefault"), true);
    EXPECT_EQ(chosen()->name, "second");

    // A switched-off default gives way to the first active one; none active, none used.
    const auto off = put("/api/v1/admin/ai/providers/" + second, json::object {{"isActive", false}}, admin.accessToken);
    ASSERT_EQ(off.status, 200);
    // A body with one field changes just that field: the name stays, and so does the default mark,
    // even though the choice now passes over this row.
    EXPECT_EQ(off.data().at("isActive"), false);
    EXPECT_EQ(off.data().at("isDefault"), true);
    EXPECT_EQ(off.data().at("name"), "second");
    EXPECT_EQ(chosen()->name, "first");
    put("/api/v1/admin/ai/providers/" + first, json::object {{"isActive", false}}, admin.accessToken);
    EXPECT_FALSE(chosen());

    // Speech providers are a separate list with their own default.
    EXPECT_EQ(http.post("/api/v1/admin/speech/providers/" + first + "/default", "", admin.accessToken).status, 404);
}

TEST_F(ProviderTest, SpeechProvidersHaveTheirOwnTypes)
{
    const json::object speech {{"name", "阿里云百炼语音识别"}, {"provider", "bailian"}, {"baseUrl", ""},
        {"apiKey", "sk-speech-5678"}, {"model", "paraformer-v2"}};
    const auto created = add(speech, "/api/v1/admin/speech/providers");
    EXPECT_EQ(created.at("apiKey"), "****5678");
    EXPECT_EQ(created.at("baseUrl"), "");
    // A chat provider answers a cleared temperature as null; a speech provider has no such field
    // at all.
    EXPECT_FALSE(created.contains("temperature"));
    // Only the type differs from the accepted body, so the 400 comes from a type that is valid for
    // chat but not for speech.
    auto wrongType = speech;
    wrongType["provider"] = "openai";
    EXPECT_EQ(http.post("/api/v1/admin/speech/providers", toJson(wrongType), admin.accessToken).status, 400);
    EXPECT_TRUE(http.get("/api/v1/admin/ai/providers", admin.accessToken).data().as_array().empty());
    // A speech provider is never the assistant's chat model.
    EXPECT_FALSE(chosen());
}

TEST_F(ProviderTest, BadFieldsAreRefused)
{
    // Null erases the field and any other value replaces it, so one helper builds both the missing
    // and the malformed cases.
    const auto with = [](const char *name, json::value value) {
        auto body = openai("x");
        if (value.is_null()) {
            body.erase(name);
        } else {
            body[name] = std::move(value);
        }
        return body;
    };
    const std::vector<json::object> bad = {
        with("name", nullptr),
        with("name", ""),
        with("apiKey", nullptr),
        with("model", nullptr),
        with("provider", "anthropic"),
        with("baseUrl", "http://api.example.com/v1"),
        with("baseUrl", "ftp://api.example.com"),
        with("baseUrl", "https://{resource}.openai.azure.com/openai/deployments/{deployment}"),
        with("temperature", 2.5),
        with("temperature", "0.5"),
        with("maxTokens", 0),
        with("maxTokens", 1.5),
        json::object {{"name", "Azure"}, {"provider", "azure"}, {"apiKey", "k"}, {"model", "gpt-4"}},
    };
    for (const auto &body : bad) {
        EXPECT_EQ(http.post("/api/v1/admin/ai/providers", toJson(body), admin.accessToken).status, 400) << toJson(body);
    }
    // A 400 alone would not prove that nothing was saved; the empty list does.
    EXPECT_TRUE(http.get("/api/v1/admin/ai/providers", admin.accessToken).data().as_array().empty());
    // Loopback over plain http is fine (a local model server).
    add(with("baseUrl", "http://127.0.0.1:11434/v1/"));
    // The trailing slash is dropped on the way in: a path sent as /v1/ comes back as /v1.
    EXPECT_EQ(chosen()->baseUrl, "http://127.0.0.1:11434/v1");
}

TEST(SecretKeyFileTest, MadeOnceOwnerOnlyAndCheckedWhenNamed)
{
    TempDir dir;
    const auto path = dir.path() / "secret.key";
    const auto made = loadKeyFile(path, true);
    ASSERT_TRUE(made.key) << made.error;
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // With true a missing file is created, but an existing one must be read back unchanged, or
    // everything sealed earlier could no longer be opened.
    EXPECT_EQ(loadKeyFile(path, true).key, made.key);
    EXPECT_EQ(loadKeyFile(path, false).key, made.key);

    const SecretBox box(*made.key);
    const std::string sealed = box.seal("secret");
    EXPECT_EQ(box.open(sealed), "secret");
    EXPECT_FALSE(SecretBox::ephemeral().open(sealed));
    std::string altered = sealed;
    // Picks a character that differs from the current one: '0' becomes '1', anything else becomes
    // '0'. A fixed replacement could leave the text unaltered.
    altered.back() = altered.back() == '0' ? '1' : '0';
    EXPECT_FALSE(box.open(altered));

    EXPECT_FALSE(loadKeyFile(dir.path() / "missing.key", false).key);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded. Being allowed to create a key does not permit replacing a malformed one.
    std::ofstream(dir.path() / "short.key") << "abcd\n";
    EXPECT_FALSE(loadKeyFile(dir.path() / "short.key", true).key);
}

} // namespace
} // namespace corvane::test
