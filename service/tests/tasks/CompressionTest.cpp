/*
 * Checks when lists are sent gzipped and that the packed bytes unpack to the plain answer. One
 * test feeds acceptsGzip header values directly; the others fetch task lists with a chosen
 * Accept-Encoding and compare what comes back, before and after a write.
 */
#include "http/Compression.h"
#include "support/TestServer.h"

#include <boost/json/parse.hpp>
#include <zlib.h>

namespace corvane::test {
namespace {

namespace json = boost::json;

std::string gunzip(const std::string &data)
{
    z_stream stream {};
    // 15 is zlib's largest window, and adding 16 makes it expect a gzip wrapper instead of a zlib
    // one.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    // Each pass unpacks up to 16384 bytes and appends what was filled. Complete data ends with
    // Z_STREAM_END; truncated or damaged data ends the loop with another code, which fails the
    // check below.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(AcceptEncodingTest, AdmitsGzipOnlyWithAWeightAboveZero)
{
    // The cases cover letter case, empty list elements, the wildcard and weights: 0.000 is still
    // zero and refuses, while 0.001 is enough to accept. "x-gzip" shows that names are compared
    // whole and not searched for "gzip".
    const std::pair<const char *, bool> cases[] = {
        {"gzip, deflate", true},
        {"deflate, br", false},
        {"GZIP", true},
        {"br;q=1.0, gzip;q=0.8", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.001", true},
        {"*", true},
        {"*;q=0", false},
        {"x-gzip", false},
        {"", false},
        {" , ,gzip", true},
    };
    for (const auto &[header, expected] : cases) {
        EXPECT_EQ(http::acceptsGzip(header), expected) << header;
    }
}

class CompressionTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");

    Reply list(const std::string &acceptEncoding)
    {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty argument adds no header at all, which differs from sending one with an empty
        // value.
        if (!acceptEncoding.empty()) {
            headers.emplace_back("Accept-Encoding", acceptEncoding);
        }
        return http.send("GET", "/api/v1/tasks?limit=500", "", ann.accessToken, headers);
    }
    void createTasks(int count)
    {
        for (int i = 0; i < count; ++i) {
            http.post("/api/v1/tasks", toJson({{"title", "任务 " + std::to_string(i)}}), ann.accessToken);
        }
    }
};

TEST_F(CompressionTest, ALargeListGoesGzippedToClientsThatAcceptItAndStaysInStepWithWrites)
{
    createTasks(20);
    const Reply plain = list("");
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("content-encoding"), "");
    // The plain answer carries Vary too, so that a shared cache does not hand it, or the gzipped
    // one, to the wrong client.
    EXPECT_EQ(plain.header("vary"), "Accept-Encoding");

    for (int round = 0; round < 2; ++round) { // filled, then answered from what was kept
        const Reply packed = list("gzip, deflate");
        ASSERT_EQ(packed.status, 200);
        EXPECT_EQ(packed.header("content-encoding"), "gzip");
        EXPECT_LT(packed.rawBody.size(), plain.rawBody.size() / 3);
        EXPECT_EQ(gunzip(packed.rawBody), plain.rawBody);
    }
    // A gzipped copy has been served by now; a client that refuses gzip must still get the plain
    // one.
    EXPECT_EQ(list("gzip;q=0").header("content-encoding"), "");

    createTasks(1);
    const Reply after = list("gzip");
    // 20 tasks plus 1: a packed copy that outlived the write would unpack to 20.
    const auto tasks = json::parse(gunzip(after.rawBody)).at("data").as_array();
    EXPECT_EQ(tasks.size(), 21U);
}

// An empty list goes out plain even though the client accepts gzip.
TEST_F(CompressionTest, ASmallListIsNotWorthCompressing)
{
    const Reply empty = list("gzip");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("content-encoding"), "");
    EXPECT_TRUE(empty.data().as_array().empty());
}

} // namespace
} // namespace corvane::test
