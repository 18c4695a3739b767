/*
 * Checks a configured sender and builds a plain-text mail with GMime. Both public functions parse
 * the sender through senderMailbox(), so the envelope address and the From header follow the same
 * rules. composeMail() checks both addresses before it builds anything, then fills in the headers
 * and the body and writes the whole out as a string. GLib objects and buffers sit in smart
 * pointers, so the early returns release them too.
 */
#include "app/MailComposer.h"

#include <memory>
#include <mutex>

#include <gmime/gmime.h>

#include "domain/kernel/Fields.h"

namespace corvane::app {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference and drops it at the end. Give it a reference of its own, not one borrowed
// from a list or a parent object.
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// The one mailbox of a configured sender ("a@b" or "Name <a@b>") with a plain address, or null.
GObjectPtr<InternetAddress> senderMailbox(const std::string &from)
{
    initGMime();
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, from.c_str()));
    // A list such as "a@b, c@d" parses well but has two entries, so it is refused rather than cut
    // to the first.
    if (!list || internet_address_list_length(list.get()) != 1) {
        return nullptr;
    }
    InternetAddress *address = internet_address_list_get_address(list.get(), 0);
    // A group such as "team: a@b;" counts as one entry without being a mailbox.
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) {
        return nullptr;
    }
    const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (addr == nullptr || !fields::isValidSenderAddress(addr)) {
        return nullptr;
    }
    // The list owns the address and is released on return, so the caller gets an extra reference
    // that outlives it.
    return GObjectPtr<InternetAddress>(INTERNET_ADDRESS(g_object_ref(address)));
}

std::string withCrlf(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a bare "\n" gains a "\r": "a\nb\r\n" becomes "a\r\nb\r\n", with the existing pair
        // left alone.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::optional<std::string> senderAddress(const std::string &from)
{
    const auto sender = senderMailbox(from);
    if (!sender) {
        return std::nullopt;
    }
    return std::string(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender.get())));
}

std::optional<std::string> composeMail(
    const MailMessage &message, const std::string &from, std::int64_t nowMs, BodyEncoding encoding)
{
    if (!fields::isValidEmail(message.to)) {
        return std::nullopt;
    }
    auto sender = senderMailbox(from);
    if (!sender) {
        return std::nullopt;
    }
    const std::string address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender.get()));

    GObjectPtr<GMimeMessage> mime(g_mime_message_new(TRUE));
    // The list takes its own reference, and ours is dropped when sender goes out of scope.
    internet_address_list_add(g_mime_message_get_addresses(mime.get(), GMIME_ADDRESS_TYPE_FROM), sender.get());
    g_mime_message_add_mailbox(mime.get(), GMIME_ADDRESS_TYPE_TO, nullptr, message.to.c_str());
    g_mime_message_set_subject(mime.get(), message.subject.c_str(), "utf-8");
    // Whole seconds are enough for the Date header: 1999 ms becomes second 1.
    GDateTime *date = g_date_time_new_from_unix_utc(nowMs / 1000);
    g_mime_message_set_date(mime.get(), date);
    g_date_time_unref(date);
    std::unique_ptr<char, GFree> messageId(g_mime_utils_generate_message_id(address.c_str() + address.rfind('@') + 1));
    g_mime_message_set_message_id(mime.get(), messageId.get());

    GObjectPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    if (encoding == BodyEncoding::EightBit) {
        g_mime_text_part_set_text(body.get(), message.body.c_str());
        // Our bodies are short lines of UTF-8 text: 8bit keeps them readable as they are.
        g_mime_part_set_content_encoding(GMIME_PART(body.get()), GMIME_CONTENT_ENCODING_8BIT);
    } else {
        // Encoded text is encoded in its canonical form, lines ending in CRLF.
        g_mime_text_part_set_text(body.get(), withCrlf(message.body).c_str());
        // The shortest 7-bit form for the content: plain ASCII stays as it is.
        g_mime_object_encode(GMIME_OBJECT(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT);
    }
    g_mime_text_part_set_charset(body.get(), "utf-8");
    // The message holds its own reference to the body from here on, so body may release its one on
    // return.
    g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(body.get()));

    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    std::unique_ptr<char, GFree> text(g_mime_object_to_string(GMIME_OBJECT(mime.get()), options));
    g_mime_format_options_free(options);
    if (!text) {
        return std::nullopt;
    }
    return std::string(text.get());
}

} // namespace corvane::app
