#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/Mailer.h"

namespace corvane::app {

// The message as RFC 5322 text with CRLF line ends. Every header is written by GMime's encoder
// (a non-ASCII subject as RFC 2047 encoded words), never joined from strings; the UTF-8 body
// goes as 8bit, so outbox files stay readable. Nullopt when `from` is not one mailbox or the
// recipient not one plain address: nothing a caller passes can add a header or a recipient.
std::optional<std::string> composeMail(const MailMessage &message, const std::string &from, std::int64_t nowMs);

} // namespace corvane::app
