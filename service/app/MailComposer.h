#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/kernel/Mailer.h"

namespace corvane::app {

// How the body travels. Outbox files stay readable as 8bit UTF-8; over SMTP the body is encoded
// to 7-bit (base64 for Chinese text, where quoted-printable would triple its size), so a server
// that does not offer 8BITMIME takes it unchanged too.
enum class BodyEncoding { EightBit, SevenBit };

// The bare address of a configured sender ("a@b.example" or "Name <a@b.example>"), which is what
// SMTP's MAIL FROM takes; nothing when `from` is not one mailbox with a plain ASCII address.
std::optional<std::string> senderAddress(const std::string &from);

// The message as RFC 5322 text with CRLF line ends. Every header is written by GMime's encoder
// (a non-ASCII subject or sender name as RFC 2047 encoded words), never joined from strings.
// Nullopt when `from` is not one mailbox or the recipient not one plain address: nothing a
// caller passes can add a header or a recipient.
std::optional<std::string> composeMail(
    const MailMessage &message, const std::string &from, std::int64_t nowMs, BodyEncoding encoding);

} // namespace corvane::app
