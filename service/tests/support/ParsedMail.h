#pragma once

#include <string>
#include <vector>

#include <gmime/gmime.h>

namespace corvane::test {

// A message read back by GMime's parser, as a mail client would read it.
struct ParsedMail {
    explicit ParsedMail(const std::string &text);
    ~ParsedMail();
    ParsedMail(const ParsedMail &) = delete;
    ParsedMail &operator=(const ParsedMail &) = delete;

    // The addresses of one header ("group" for a group).
    std::vector<std::string> addresses(GMimeAddressType type) const;
    // The display name of the first From mailbox, decoded; empty when it has none.
    std::string fromName() const;
    // The text part, its transfer encoding undone, as UTF-8.
    std::string bodyText() const;

    GMimeMessage *message = nullptr;
};

// Every header line "Name: value" of printable ASCII with CRLF ends, nothing but the blank line
// before the body, and no bare line feed anywhere (GoogleTest failures otherwise).
void expectWellFormedHeaders(const std::string &text);

} // namespace corvane::test
