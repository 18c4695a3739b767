/*
 * Finds the address a request is attributed to when proxies may stand in between. The peer and
 * each forwarded hop that is examined are first brought to one spelling, so that membership in the
 * proxy list is a plain string comparison. The list must therefore hold normalised addresses too.
 */
#include "http/ClientAddress.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

namespace corvane::http {

std::optional<std::string> normaliseAddress(const std::string &text)
{
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(text, error);
    if (error) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    return address.to_string();
}

std::string clientAddress(const std::string &peer, const std::vector<std::pair<std::string, std::string>> &headers,
    const std::vector<std::string> &trustedProxies)
{
    const auto trusted = [&](const std::string &address) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
    };
    const std::string from = normaliseAddress(peer).value_or(peer);
    if (!trusted(from)) {
        return from;
    }
    std::optional<std::string> forwardedFor; // names are lower-case
    // Repeated fields are joined in order, so "a" followed by "b, c" reads as "a,b, c" and the
    // right-most hop stays last.
    for (const auto &[name, value] : headers) {
        if (name == "x-forwarded-for") {
            forwardedFor = forwardedFor ? *forwardedFor + "," + value : value;
        }
    }
    if (!forwardedFor) {
        return from;
    }
    std::string client = from;
    std::size_t end = forwardedFor->size();
    while (true) {
        // Walks from the right. For "A, B" with B a trusted proxy, B is taken first, end moves to
        // the comma, and A is returned. A leading comma makes end 0; the guard keeps end - 1 from
        // wrapping round.
        const std::size_t comma = end == 0 ? std::string::npos : forwardedFor->rfind(',', end - 1);
        const std::size_t start = comma == std::string::npos ? 0 : comma + 1;
        std::string entry = forwardedFor->substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        const auto address = normaliseAddress(entry);
        if (!address) {
            return client; // a malformed hop: nothing further left can be believed
        }
        client = *address;
        // When every hop is a trusted proxy, the left-most one is the answer.
        if (!trusted(client) || comma == std::string::npos) {
            return client;
        }
        end = comma;
    }
}

} // namespace corvane::http
