/*
 * Reduces http and https URLs to comparable origins and adds escaped query parameters, on top of
 * Boost.URL. originOf brings scheme, host and port into one normal form, which is what lets
 * sameOrigin compare them field by field.
 */
#include "domain/kernel/WebUrl.h"

#include <algorithm>

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

namespace corvane::weburl {

namespace urls = boost::urls;

std::optional<Origin> originOf(std::string_view url)
{
    const auto parsed = urls::parse_uri(url);
    if (!parsed) {
        return std::nullopt;
    }
    const urls::url_view &view = *parsed;
    Origin origin;
    if (view.scheme_id() == urls::scheme::http) {
        origin.scheme = "http";
        // Filling in the default port makes a URL without one equal to a URL that names it.
        origin.port = 80;
    } else if (view.scheme_id() == urls::scheme::https) {
        origin.scheme = "https";
        origin.port = 443;
    } else {
        return std::nullopt;
    }
    switch (view.host_type()) {
    case urls::host_type::ipv4:
        origin.host = view.host_ipv4_address().to_string();
        origin.loopback = view.host_ipv4_address().is_loopback();
        break;
    case urls::host_type::ipv6:
        // Boost prints the bare address; the brackets keep its colons apart from a port.
        origin.host = "[" + view.host_ipv6_address().to_string() + "]";
        origin.loopback = view.host_ipv6_address().is_loopback();
        break;
    case urls::host_type::name:
        origin.host = view.host_name();
        // Host names ignore case, while sameOrigin compares exactly.
        std::transform(origin.host.begin(), origin.host.end(), origin.host.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        origin.loopback = origin.host == "localhost";
        break;
    default:
        return std::nullopt;
    }
    if (origin.host.empty()) {
        return std::nullopt;
    }
    // A colon with nothing after it keeps the default port.
    if (view.has_port() && !view.port().empty()) {
        // port_number() is 0 for anything above 65535.
        if (view.port_number() == 0) {
            return std::nullopt;
        }
        origin.port = view.port_number();
    }
    return origin;
}

bool sameOrigin(const Origin &a, const Origin &b)
{
    const bool sameHost = a.host == b.host || (a.loopback && b.loopback);
    return a.scheme == b.scheme && a.port == b.port && sameHost;
}

std::string encodeComponent(std::string_view value)
{
    // Everything but unreserved characters is escaped, so "a&b" becomes "a%26b" and cannot split a
    // parameter.
    return urls::encode(value, urls::unreserved_chars);
}

std::string withQueryParam(std::string_view url, std::string_view name, std::string_view value)
{
    // Throws when `url` does not parse, unlike originOf, which returns nullopt.
    urls::url out(url);
    const std::string encodedName = encodeComponent(name);
    const std::string encodedValue = encodeComponent(value);
    // Existing parameters and the fragment stay: adding b=2 to "?a=1#top" gives "?a=1&b=2#top".
    out.encoded_params().append(urls::param_pct_view(encodedName, encodedValue));
    return std::string(out.buffer());
}

} // namespace corvane::weburl
