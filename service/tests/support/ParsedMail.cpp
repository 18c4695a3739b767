/*
 * Parses a mail text with GMime and hands its addresses, sender name and body to tests as plain
 * strings. The constructor builds one message object that the accessors read and the destructor
 * releases. Separately, expectWellFormedHeaders checks the raw bytes, because a tolerant parser
 * may accept text that breaks the wire format.
 */
#include "support/ParsedMail.h"

#include <memory>

#include <gtest/gtest.h>

namespace corvane::test {

ParsedMail::ParsedMail(const std::string &text)
{
    g_mime_init();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // GMime returns null when it cannot build a message, which is why the destructor tests the
    // pointer.
    message = g_mime_parser_construct_message(parser, nullptr);
    // Only this function's own references are dropped; whatever still needs the stream holds its
    // own reference.
    g_object_unref(parser);
    g_object_unref(stream);
}

ParsedMail::~ParsedMail()
{
    if (message != nullptr) {
        g_object_unref(message);
    }
}

std::vector<std::string> ParsedMail::addresses(GMimeAddressType type) const
{
    std::vector<std::string> out;
    // The list belongs to the message, so it is read here and not released.
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    for (int i = 0; list != nullptr && i < internet_address_list_length(list); ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        out.emplace_back(INTERNET_ADDRESS_IS_MAILBOX(address)
                ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))
                : "group");
    }
    return out;
}

std::string ParsedMail::fromName() const
{
    InternetAddressList *list = g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_FROM);
    if (list == nullptr || internet_address_list_length(list) == 0) {
        return {};
    }
    const char *name = internet_address_get_name(internet_address_list_get_address(list, 0));
    return name == nullptr ? std::string() : std::string(name);
}

std::string ParsedMail::bodyText() const
{
    GMimeObject *body = g_mime_message_get_body(message);
    if (body == nullptr || !GMIME_IS_TEXT_PART(body)) {
        return {};
    }
    // GMime returns a newly allocated string that the caller must free with g_free; the unique_ptr
    // does so after the copy is made.
    std::unique_ptr<char, decltype(&g_free)> text(g_mime_text_part_get_text(GMIME_TEXT_PART(body)), &g_free);
    return text ? std::string(text.get()) : std::string();
}

void expectWellFormedHeaders(const std::string &text)
{
    const auto headerEnd = text.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    // Adding 2 keeps the CRLF of the last header, so every line in the loop has an end to find.
    // For "A: b\r\n\r\nhi", headerEnd is 4 and headers is the 6 bytes "A: b\r\n"; the first pass
    // moves start to 6 and the loop ends.
    const std::string headers = text.substr(0, headerEnd + 2);
    std::size_t start = 0;
    while (start < headers.size()) {
        const auto end = headers.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = headers.substr(start, end - start);
        // A line that begins with white space continues the header above it and needs no ": " of
        // its own.
        const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        EXPECT_TRUE(folded || line.find(": ") != std::string::npos) << line;
        // As unsigned char, a byte of 0x80 or more compares as a large value instead of a negative
        // one on platforms where char is signed.
        for (unsigned char c : line) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "header byte " << int(c) << " in " << line;
        }
        start = end + 2;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
}

} // namespace corvane::test
