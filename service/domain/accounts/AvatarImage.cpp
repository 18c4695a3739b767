/*
 * Turns an uploaded picture into a small JPEG with libvips. reencode() checks the byte count and
 * the leading bytes, opens the matching loader, and compares the dimensions with the pixel limit
 * before it shrinks, flattens and saves. libvips works lazily, so pixels are decoded when the
 * later steps ask for them. initialiseImaging() has to succeed once per process before the first
 * reencode().
 */
#include "domain/accounts/AvatarImage.h"

#include <memory>

#include <vips/vips.h>

namespace corvane::avatar {

namespace {

enum class Format { Jpeg, Png, Webp, Unknown };

Format sniff(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) {
        return Format::Jpeg;
    }
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
        return Format::Png;
    }
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file, so they are skipped.
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        return Format::Webp;
    }
    return Format::Unknown;
}

struct ObjectUnref {
    void operator()(VipsImage *image) const { g_object_unref(image); }
};
using ImagePtr = std::unique_ptr<VipsImage, ObjectUnref>;

// Only the loader for the sniffed format runs; vips never guesses from the bytes itself.
VipsImage *load(Format format, std::string_view bytes)
{
    VipsImage *image = nullptr;
    // The loaders take a non-const pointer but do not copy the data: the bytes must stay alive
    // until the image made from them is released.
    void *data = const_cast<char *>(bytes.data());
    // Stays -1 for Unknown, so that case answers null just like a failed load.
    int rc = -1;
    switch (format) {
    case Format::Jpeg:
        rc = vips_jpegload_buffer(data, bytes.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case Format::Png:
        rc = vips_pngload_buffer(data, bytes.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case Format::Webp:
        rc = vips_webpload_buffer(data, bytes.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case Format::Unknown:
        break;
    }
    return rc == 0 ? image : nullptr;
}

DomainError unreadable()
{
    vips_error_clear();
    return badRequest("无法识别的图片，请上传 JPEG、PNG 或 WebP 图片");
}

} // namespace

bool initialiseImaging(const char *argv0)
{
    if (VIPS_INIT(argv0) != 0) {
        return false;
    }
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    return true;
}

Result<std::string> reencode(std::string_view bytes)
{
    if (bytes.size() > kMaxUploadBytes) {
        return DomainError {ErrorKind::PayloadTooLarge, "图片不能超过 5MB"};
    }
    const Format format = sniff(bytes);
    if (format == Format::Unknown) {
        return unreadable();
    }
    ImagePtr image(load(format, bytes));
    if (!image) {
        return unreadable();
    }
    // The header is read lazily: refuse decompression bombs before any pixel is decoded.
    if (static_cast<std::int64_t>(vips_image_get_width(image.get())) * vips_image_get_height(image.get())
        > kMaxPixels) {
        // The limit is inclusive: 8000 x 5000 is exactly 40,000,000 and passes, 8000 x 5001 does
        // not. The cast widens the product, which could overflow an int.
        return badRequest("图片尺寸过大");
    }
    // VIPS_SIZE_DOWN only shrinks, and in proportion: 2048 x 1024 becomes 512 x 256, while 300 x
    // 200 keeps its size.
    VipsImage *thumbnail = nullptr;
    if (vips_thumbnail_image(
            image.get(), &thumbnail, kOutputSize, "height", kOutputSize, "size", VIPS_SIZE_DOWN, nullptr)
        != 0) {
        return unreadable();
    }
    ImagePtr small(thumbnail);
    VipsImage *flattened = nullptr;
    // JPEG has no alpha channel, so transparent parts are blended onto white here; left to the
    // save, they would end up on black.
    if (vips_image_hasalpha(small.get()) != 0) {
        VipsArrayDouble *white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int rc = vips_flatten(small.get(), &flattened, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (rc != 0) {
            return unreadable();
        }
        small.reset(flattened);
    }
    // A file cut short behind a valid header may fail only at this point, hence the same answer as
    // for an unknown format.
    void *out = nullptr;
    std::size_t outSize = 0;
    if (vips_jpegsave_buffer(small.get(), &out, &outSize, "Q", 85, "strip", TRUE, nullptr) != 0) {
        return unreadable();
    }
    std::string encoded(static_cast<const char *>(out), outSize);
    g_free(out);
    return encoded;
}

} // namespace corvane::avatar
