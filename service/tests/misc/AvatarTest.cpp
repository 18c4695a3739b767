/*
 * Uploads images to the avatar endpoint of a running test service and checks the reply, the
 * picture served back and the contents of the uploads directory. Images are made in memory with
 * libvips, wrapped in a hand-built multipart body and posted with the login the fixture creates.
 * The avatarUrl of a successful reply is fetched and its bytes examined, while refused uploads
 * must leave the directory empty.
 */
#include "support/TestServer.h"

#include <tuple>
#include <vector>

#include <vips/vips.h>

namespace corvane::test {
namespace {

namespace json = boost::json;

std::string encode(const char *format, int width, int height)
{
    VipsImage *image = nullptr;
    vips_black(&image, width, height, "bands", 3, nullptr);
    void *buffer = nullptr;
    std::size_t size = 0;
    const std::string suffix = std::string(".") + format;
    vips_image_write_to_buffer(image, suffix.c_str(), &buffer, &size, nullptr);
    g_object_unref(image);
    // libvips hands over ownership of buffer, so the bytes are copied out before g_free releases
    // it; the explicit size keeps the zero bytes that image data contains.
    std::string bytes(static_cast<const char *>(buffer), size);
    g_free(buffer);
    return bytes;
}

class AvatarTest : public ServiceTest {
protected:
    Login ann = server.emailUser("ann@example.com");

    Reply upload(
        const std::string &content, const std::string &fieldName = "avatar", const std::string &fileName = "avatar.jpg")
    {
        const std::string boundary = "----corvane-test-boundary";
        // The part claims image/jpeg whatever content holds, so the PNG and WebP uploads below
        // show that the claimed type need not match the bytes.
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName
            + "\"; filename=\"" + fileName + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n--" + boundary
            + "--\r\n";
        return http.send("POST", "/api/v1/users/me/avatar", body, ann.accessToken,
            {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    }
};

TEST_F(AvatarTest, EachFormatIsReencodedStoredUnderARandomNameAndServed)
{
    for (const char *format : {"png", "jpg", "webp"}) {
        const auto reply = upload(encode(format, 800, 600), "avatar", "../../etc/passwd");
        ASSERT_EQ(reply.status, 200) << format << ' ' << reply.message();
        const std::string url(reply.data().at("avatarUrl").as_string());
        EXPECT_TRUE(url.starts_with("/uploads/")) << url;
        EXPECT_EQ(url.find("passwd"), std::string::npos);

        const auto served = http.get(url);
        ASSERT_EQ(served.status, 200);
        EXPECT_EQ(served.header("content-type"), "image/jpeg");
        // A JPEG starts with these three bytes, so PNG and WebP input must have been converted
        // too.
        EXPECT_EQ(served.rawBody.substr(0, 3), "\xFF\xD8\xFF");
        EXPECT_EQ(http.patch("/api/v1/users/me", toJson({{"avatar", url}}), ann.accessToken).status, 200);
    }
    for (const auto &entry : std::filesystem::directory_iterator(server.uploadsDir())) {
        EXPECT_EQ(entry.path().extension(), ".jpg");
    }
}

TEST_F(AvatarTest, LargeImagesShrinkToFitAndSmallOnesKeepTheirSize)
{
    // The larger side is brought down to 512 and the other follows the ratio: 800x600 is scaled by
    // 512/800 = 0.64, giving 512x384. Images already within 512 are not enlarged.
    const std::vector<std::tuple<int, int, int, int>> cases
        = {{800, 600, 512, 384}, {4000, 3000, 512, 384}, {200, 150, 200, 150}, {64, 64, 64, 64}};
    for (const auto &[width, height, storedWidth, storedHeight] : cases) {
        const auto reply = upload(encode("png", width, height));
        ASSERT_EQ(reply.status, 200) << width << 'x' << height << ' ' << reply.message();
        const auto served = http.get(std::string(reply.data().at("avatarUrl").as_string()));
        // The image reads from rawBody without owning it, so it is released before served goes out
        // of scope.
        VipsImage *image = vips_image_new_from_buffer(served.rawBody.data(), served.rawBody.size(), "", nullptr);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(vips_image_get_width(image), storedWidth) << width << 'x' << height;
        EXPECT_EQ(vips_image_get_height(image), storedHeight) << width << 'x' << height;
        g_object_unref(image);
    }
}

TEST_F(AvatarTest, RefusesWhatIsNotASaneImage)
{
    struct Case {
        std::string content;
        std::string field;
        int status;
    };
    // 8000x6000 is refused with 400, not 413: an all-black PNG compresses to little, so its
    // dimensions count against it. The "picture" row is a good image under the wrong field name.
    // The last row begins like a JPEG but exceeds 5 MiB by three bytes.
    const std::vector<Case> cases = {
        {"#!/bin/sh\nrm -rf /\n", "avatar", 400},
        {"\x89PNG\r\n\x1A\n but truncated", "avatar", 400},
        {"GIF89a" + std::string(100, '\0'), "avatar", 400},
        {encode("png", 10, 10), "picture", 400},
        {encode("png", 8000, 6000), "avatar", 400},
        {std::string("\xFF\xD8\xFF", 3) + std::string(5 * 1024 * 1024, 'x'), "avatar", 413},
    };
    for (const auto &c : cases) {
        const auto reply = upload(c.content, c.field);
        EXPECT_EQ(reply.status, c.status) << c.content.substr(0, 12) << ' ' << reply.message();
    }
    EXPECT_TRUE(std::filesystem::is_empty(server.uploadsDir()));
}

TEST_F(AvatarTest, WrongContentTypeAndBodiesOverTheLimit)
{
    const auto asJson = http.post("/api/v1/users/me/avatar", toJson({{"avatar", "x"}}), ann.accessToken);
    EXPECT_EQ(asJson.status, 415);
    const auto huge = upload(std::string(7 * 1024 * 1024, 'x'));
    EXPECT_EQ(huge.status, 413);
    // Without a token the answer is 401, even though the body is empty as well.
    EXPECT_EQ(http.send("POST", "/api/v1/users/me/avatar", "", "", {}).status, 401);
}

} // namespace
} // namespace corvane::test
