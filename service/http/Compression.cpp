/*
 * Decides whether a client takes gzip and produces the compressed bytes. The header is split at
 * commas into codings and each coding at semicolons into parameters, all as views into the
 * caller's text, so nothing is copied while parsing. The compression is done in one call on a
 * buffer sized in advance.
 */
#include "http/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace corvane::http {
namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // This form of std::equal also compares the lengths, so "gzi" does not match "gzip". The casts
    // are needed because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// "q=0", "q=0.0", "q=0.000" refuse the coding; any other weight admits it.
bool weightIsZero(std::string_view params)
{
    // Starts with the empty piece before the first ";". For the last piece end is the size, so
    // start passes it and the loop stops. The first q parameter decides: "q=0.5" contains a 5 and
    // is not zero, and neither is an empty "q=".
    for (std::size_t start = 0; start <= params.size();) {
        const std::size_t end = std::min(params.find(';', start), params.size());
        const std::string_view param = trim(params.substr(start, end - start));
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
            const std::string_view value = trim(param.substr(2));
            return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding)
{
    // A header that is empty or names neither gzip nor "*" falls through to false.
    for (std::size_t start = 0; start <= acceptEncoding.size();) {
        const std::size_t end = std::min(acceptEncoding.find(',', start), acceptEncoding.size());
        const std::string_view item = trim(acceptEncoding.substr(start, end - start));
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        const std::string_view coding = trim(item.substr(0, semicolon));
        if (equalsIgnoringCase(coding, "gzip") || coding == "*") {
            return !weightIsZero(item.substr(semicolon));
        }
        start = end + 1;
    }
    return false;
}

std::string gzip(std::string_view data)
{
    z_stream stream {};
    // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // deflateBound gives the worst case for this stream's settings, so a single Z_FINISH call has
    // room for everything. The resize below then drops the unused tail.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // zlib's input pointer is not const by default, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace corvane::http
