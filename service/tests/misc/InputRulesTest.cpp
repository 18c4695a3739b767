/*
 * Checks the rules for text that reaches the service from outside: e-mail addresses, mail headers
 * and bodies, HTTP header limits, device names and the text fields of tasks, lists and users. Pure
 * functions are tested directly with tables of inputs; the rest runs against a live test service
 * over HTTP, or over a raw socket where the pace of sending matters. Composed mails are parsed
 * again with GMime, so that what a mail reader would see is compared with what went in. An empty
 * expected string means refusal in the address tables but acceptance in TextCase.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/MailComposer.h"
#include "app/OutboxMailer.h"
#include "db/Database.h"
#include "domain/kernel/Fields.h"
#include "support/ParsedMail.h"
#include "support/TestServer.h"

namespace corvane::test {
namespace {

namespace json = boost::json;

// ---- e-mail addresses -------------------------------------------------------------------

std::string emailOf(const std::string &local, const std::string &domain)
{
    return local + "@" + domain;
}

// example.com preceded by 63-character labels up to exactly `total` characters in all.
std::string addressOfLength(std::size_t total)
{
    std::string domain = "example.com";
    const std::string local = "a";
    while (local.size() + 1 + domain.size() < total) {
        // A label costs its letters plus one dot, hence the - 1. For 254 the address starts at 13
        // characters and grows by 64 three times to 205, then a label of 48 and its dot reach 254.
        const std::size_t room = total - (local.size() + 1 + domain.size()) - 1;
        domain = std::string(std::min<std::size_t>(room == 0 ? 1 : room, 63), 'd') + "." + domain;
    }
    return emailOf(local, domain);
}

TEST(EmailAddressTest, AcceptsTheUsualFormAndRefusesHeaderSyntax)
{
    const std::string longest = addressOfLength(254);
    ASSERT_EQ(longest.size(), 254U);
    struct Case {
        std::string input;
        std::string stored; // empty: refused
    };
    // Accepted addresses come back without surrounding spaces and in lower case. A leading tab or
    // trailing carriage return is refused rather than trimmed. The limits are 64 characters before
    // the @, 63 per domain label and 254 in all. The domain needs at least two labels, so
    // ann@localhost is refused, and an underscore is allowed only before the @. The address with a
    // NUL is built with its length, 17, because the string would otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"ann@example.com", "ann@example.com"},
        {"  Ann.Lee@Example.COM ", "ann.lee@example.com"},
        {"first.last+tag@mail.example.co.uk", "first.last+tag@mail.example.co.uk"},
        {"o'brien_x-y@sub-domain.example.cn", "o'brien_x-y@sub-domain.example.cn"},
        {"12345678@qq.com", "12345678@qq.com"},
        {emailOf(std::string(64, 'l'), "example.com"), emailOf(std::string(64, 'l'), "example.com")},
        {longest, longest},
        {addressOfLength(255), ""},
        {emailOf(std::string(65, 'l'), "example.com"), ""},
        {emailOf("a", std::string(64, 'd') + ".com"), ""},
        {"ann@example.com>, eve@evil.example", ""},
        {"<ann@example.com>", ""},
        {"Ann <ann@example.com>", ""},
        {"ann@example.com,eve@evil.example", ""},
        {"ann@example.com;eve@evil.example", ""},
        {"ann lee@example.com", ""},
        {"ann@exa mple.com", ""},
        {"ann@example.com\r\nBcc: eve@evil.example", ""},
        {"ann@example.com\nBcc: eve@evil.example", ""},
        {"ann@example.com\r", ""},
        {"\tann@example.com", ""},
        {std::string("ann\0x@example.com", 17), ""},
        {"ann\x01@example.com", ""},
        {"ann@example.com\x7f", ""},
        {"ann\xC2\x85@example.com", ""},
        {"\"ann lee\"@example.com", ""},
        {"\"ann\"@example.com", ""},
        {"ann(comment)@example.com", ""},
        {"ann\\@example.com", ""},
        {"ann@@example.com", ""},
        {"ann@eve@example.com", ""},
        {"@example.com", ""},
        {"ann@", ""},
        {"ann", ""},
        {"ann@localhost", ""},
        {".ann@example.com", ""},
        {"ann.@example.com", ""},
        {"an..n@example.com", ""},
        {"ann@.example.com", ""},
        {"ann@example.com.", ""},
        {"ann@example..com", ""},
        {"ann@-example.com", ""},
        {"ann@example-.com", ""},
        {"ann@[127.0.0.1]", ""},
        {"ann@exa_mple.com", ""},
        {"安@例子.中国", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &c : cases) {
        const auto email = fields::requireEmail(json::object {{"email", c.input}});
        if (c.stored.empty()) {
            ASSERT_FALSE(email.ok()) << c.input;
            EXPECT_EQ(email.error().kind, ErrorKind::BadRequest);
            EXPECT_FALSE(email.error().message.empty());
        } else {
            ASSERT_TRUE(email.ok()) << c.input << ": " << email.error().message;
            EXPECT_EQ(email.value(), c.stored);
        }
    }
}

// Shared by the composer and outbox tests; those that need a variation change a copy.
const MailMessage kCodeMail {
    "ann@example.com", "Zorvik 验证码", "您的验证码是 123456，10 分钟内有效。如非本人操作，请忽略此邮件。\n"};

// Composes one mail and checks it twice: as raw text, where the code must be readable without
// decoding, and parsed, where the encoded subject and sender name must come back unchanged.
TEST(MailComposerTest, HeadersAreEncodedAndTheCodeStaysReadable)
{
    const auto text = app::composeMail(
        kCodeMail, "Zorvik 团队 <no-reply@zorvik.example>", 1'765'800'000'000, app::BodyEncoding::EightBit);
    ASSERT_TRUE(text.has_value());
    expectWellFormedHeaders(*text);
    // What the end-to-end suite and people read out of the outbox.
    EXPECT_NE(text->find("\r\nTo: ann@example.com\r\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("您的验证码是 123456"), std::string::npos);
    EXPECT_NE(text->find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);

    ParsedMail parsed(*text);
    ASSERT_NE(parsed.message, nullptr);
    EXPECT_STREQ(g_mime_message_get_subject(parsed.message), "Zorvik 验证码");
    EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_TO), std::vector<std::string> {"ann@example.com"});
    EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_FROM), std::vector<std::string> {"no-reply@zorvik.example"});
    EXPECT_EQ(parsed.fromName(), "Zorvik 团队");
    EXPECT_TRUE(parsed.addresses(GMIME_ADDRESS_TYPE_CC).empty());
    EXPECT_TRUE(parsed.addresses(GMIME_ADDRESS_TYPE_BCC).empty());
    ASSERT_NE(g_mime_message_get_message_id(parsed.message), nullptr);
    EXPECT_NE(std::string(g_mime_message_get_message_id(parsed.message)).find("@zorvik.example"), std::string::npos);
    GDateTime *date = g_mime_message_get_date(parsed.message);
    ASSERT_NE(date, nullptr);
    // The time is passed in milliseconds but the Date header has whole seconds: 1'765'800'000'000
    // becomes 1'765'800'000.
    EXPECT_EQ(g_date_time_to_unix(date), 1'765'800'000);
}

// Over SMTP nothing may rely on 8BITMIME: every byte 7-bit, and the text the same once decoded.
TEST(MailComposerTest, SevenBitBodiesDecodeToTheSameText)
{
    struct Case {
        const char *body;
        const char *encoding;
        const char *decoded; // in canonical form, lines ending in CRLF
    };
    // The encoding follows the body: the Chinese text must be base64, while pure ASCII stays 7bit.
    // Line feeds in the body become CRLF, so the decoded text differs from the input in that one
    // respect.
    const std::vector<Case> cases = {
        // Mostly three-byte characters: base64 grows them by a third, quoted-printable threefold.
        {"您的验证码是 123456，10 分钟内有效。\n如非本人操作，请忽略此邮件。\n", "base64",
            "您的验证码是 123456，10 分钟内有效。\r\n如非本人操作，请忽略此邮件。\r\n"},
        {"Your code is 123456.\n", "7bit", "Your code is 123456.\r\n"},
    };
    for (const auto &c : cases) {
        MailMessage mail = kCodeMail;
        mail.body = c.body;
        const auto text
            = app::composeMail(mail, "Zorvik 团队 <no-reply@zorvik.example>", 0, app::BodyEncoding::SevenBit);
        ASSERT_TRUE(text.has_value()) << c.body;
        expectWellFormedHeaders(*text);
        // The mask works whether char is signed or not: the byte E6 is -26 as a signed char, and
        // its top bit is still set after promotion to int.
        EXPECT_TRUE(std::all_of(text->begin(), text->end(), [](char byte) { return (byte & 0x80) == 0; })) << *text;
        EXPECT_NE(text->find(std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n"), std::string::npos)
            << *text;
        ParsedMail parsed(*text);
        ASSERT_NE(parsed.message, nullptr);
        EXPECT_EQ(parsed.bodyText(), c.decoded);
        EXPECT_EQ(parsed.fromName(), "Zorvik 团队");
    }
}

// A recipient must be a bare address, so even one with a display name is refused. A sender may
// have a display name but must come down to exactly one mailbox, which rules out lists, groups and
// text without an address. A hostile subject does not stop the mail; it is composed so that its
// line breaks start no header.
TEST(MailComposerTest, RefusesRecipientsAndSendersThatAreNotOneMailbox)
{
    const auto compose = [](const MailMessage &mail, const std::string &from) {
        return app::composeMail(mail, from, 0, app::BodyEncoding::EightBit);
    };
    for (const char *to : {"ann@example.com>, eve@evil.example", "ann@example.com\r\nBcc: eve@evil.example",
             "Ann <ann@example.com>", "ann@example.com,eve@evil.example", ""}) {
        MailMessage mail = kCodeMail;
        mail.to = to;
        EXPECT_FALSE(compose(mail, "no-reply@localhost").has_value()) << to;
    }
    for (const char *from : {"", "a@b.example, c@d.example", "group: a@b.example;", "no-reply", "Zorvik Corvane"}) {
        EXPECT_FALSE(compose(kCodeMail, from).has_value()) << from;
    }
    // A subject with line breaks cannot start a header of its own.
    MailMessage mail = kCodeMail;
    mail.subject = "验证码\r\nBcc: eve@evil.example";
    const auto text = compose(mail, "no-reply@localhost");
    ASSERT_TRUE(text.has_value());
    expectWellFormedHeaders(*text);
    ParsedMail parsed(*text);
    EXPECT_TRUE(parsed.addresses(GMIME_ADDRESS_TYPE_BCC).empty());
}

// What goes into MAIL FROM: the address alone, whatever the configured sender looks like.
TEST(MailComposerTest, SenderAddressIsTheBareAddress)
{
    // An empty second value stands for no address. The comma inside the quoted name belongs to the
    // name and makes no list. A domain without a dot, such as localhost, is accepted here, unlike
    // in requireEmail.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no-reply@localhost", "no-reply@localhost"},
        {"Zorvik Corvane <no-reply@example.org>", "no-reply@example.org"},
        {"Zorvik 团队 <no-reply@zorvik.example>", "no-reply@zorvik.example"},
        {"\"Corvane, Zorvik\" <no-reply@example.org>", "no-reply@example.org"},
        {"<no-reply@example.org>", "no-reply@example.org"},
        {"", ""},
        {"no-reply", ""},
        {"Zorvik Corvane", ""},
        {"a@b.example, c@d.example", ""},
        {"group: a@b.example;", ""},
        {"Zorvik <no-reply@exa_mple.org>", ""},
    };
    for (const auto &[from, address] : cases) {
        EXPECT_EQ(app::senderAddress(from).value_or(""), address) << from;
    }
}

TEST(OutboxMailerTest, WritesOneWellFormedMessagePerMail)
{
    TempDir dir;
    FakeClock clock;
    db::Database unused(":memory:");
    app::OutboxMailer mailer(dir.path(), clock);
    ASSERT_TRUE(mailer.send(unused, kCodeMail));
    MailMessage injected = kCodeMail;
    injected.to = "ann@example.com>, eve@evil.example";
    // The refused mail must leave no file behind, which is why exactly one is expected below.
    EXPECT_FALSE(mailer.send(unused, injected));

    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].extension(), ".eml");
    // Binary mode keeps the CRLF line ends as written; the search for the To line depends on them.
    std::ifstream in(files[0], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expectWellFormedHeaders(text);
    ParsedMail parsed(text);
    ASSERT_NE(parsed.message, nullptr);
    EXPECT_STREQ(g_mime_message_get_subject(parsed.message), "Zorvik 验证码");
    EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_TO), std::vector<std::string> {"ann@example.com"});
    EXPECT_NE(text.find("\r\nTo: ann@example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("验证码是 123456"), std::string::npos);
}

class EmailInputTest : public ServiceTest { };

TEST_F(EmailInputTest, AnInjectedAddressIsRefusedBeforeAnyMailIsSent)
{
    for (const char *email : {"ann@example.com>, eve@evil.example", "ann@example.com\r\nBcc: eve@evil.example"}) {
        const auto reply = http.post("/api/v1/auth/email/send-code", toJson({{"email", email}}));
        EXPECT_EQ(reply.status, 400) << email;
        EXPECT_EQ(reply.code(), 400);
    }
    EXPECT_EQ(server.mailer.count(), 0U);
    EXPECT_EQ(http.post("/api/v1/auth/email/send-code", toJson({{"email", "Ann@Example.com"}})).status, 200);
    EXPECT_FALSE(server.mailer.lastCodeFor("ann@example.com").empty());
}

// ---- header limits ----------------------------------------------------------------------

std::string headerLines(std::size_t count, std::size_t valueBytes)
{
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        // The index makes each name different, so no two lines are the same field. With a
        // one-digit index a line is six bytes, the value and CRLF: headerLines(14, 1000) gives 10
        // x 1008 + 4 x 1009 = 14,116 bytes.
        lines += "X-H" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    }
    return lines;
}

// There is no closing blank line yet, so header lines can be appended. Connection: close asks the
// server to end the connection after its reply, which trickle needs to notice the end.
const std::string kRequestLine = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";

// Sends the request a few hundred bytes at a time with short pauses, as a slow client or a
// patient attacker does, so that the server parses the header over many reads; answers the
// status line's code (0 when none came back).
int trickle(std::uint16_t port, const std::string &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return 0;
    }
    // Without this the kernel may hold back small pieces and join them, and the server would see
    // fewer, larger reads.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    constexpr std::size_t kPiece = 400;
    for (std::size_t sent = 0; sent < request.size(); sent += kPiece) {
        // substr stops at the end of the request, so the last piece may be shorter. The request
        // with one 20 KB header is 20,075 bytes and takes 51 pieces.
        const std::string_view piece = std::string_view(request).substr(sent, kPiece);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; by default
        // SIGPIPE would end the test process.
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) {
            break; // answered and closed early: read the answer
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string response;
    char buffer[4096];
    // Reads until the server closes, when recv returns 0, or until an error; what has arrived so
    // far is kept either way.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "HTTP/1.1 " takes 9 characters, so the three digits of the status start at offset 9 and the
    // response needs at least 12 characters to hold them.
    return response.size() >= 12 ? std::stoi(response.substr(9, 3)) : 0;
}

// A chunked body whose last chunk carries these trailer lines, which are header fields too.
std::string withTrailers(const std::string &trailerLines)
{
    // The body is one chunk of two bytes, {}, followed by the zero-length chunk. Trailer lines go
    // after that, and the final empty line ends the message.
    return "POST /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n"
        + trailerLines + "\r\n";
}

TEST_F(EmailInputTest, HeaderSizeAndCountAreBoundedAsAWhole)
{
    struct Case {
        std::string what;
        std::string request;
        int status;
    };
    const auto plain = [](const std::string &lines) { return kRequestLine + lines + "\r\n"; };
    std::string headersAndTrailers = withTrailers(headerLines(90, 1));
    // The first CRLF ends the request line, so the insertion point two bytes later is where the
    // headers begin.
    headersAndTrailers.insert(headersAndTrailers.find("\r\n") + 2, headerLines(90, 1));
    // Count and size are limited separately: 120 tiny headers fail although they are far smaller
    // than the accepted 14 headers of 1000 bytes. 90 headers pass alone but not together with 90
    // trailers, so the two are counted together. The 405 shows that a request with a few trailers
    // is parsed in full and gets as far as the check of its method.
    const std::vector<Case> cases = {
        {"no extra headers", plain(""), 200},
        {"90 small headers", plain(headerLines(90, 10)), 200},
        {"14 KB in 14 headers", plain(headerLines(14, 1000)), 200},
        {"a few trailers", withTrailers(headerLines(3, 10)), 405},
        {"one 20 KB header", plain(headerLines(1, 20'000)), 431},
        {"10,000 small headers (80 KB)", plain(headerLines(10'000, 1)), 431},
        {"17 KB in 17 headers", plain(headerLines(17, 1000)), 431},
        {"120 small headers (2 KB)", plain(headerLines(120, 1)), 431},
        {"10,000 small trailers (80 KB)", withTrailers(headerLines(10'000, 1)), 431},
        {"120 small trailers", withTrailers(headerLines(120, 1)), 431},
        {"90 headers and 90 trailers", headersAndTrailers, 431},
    };
    for (const auto &c : cases) {
        // All at once, and spread over many reads.
        const auto reply = http.raw(c.request);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.status == 431) {
            EXPECT_EQ(reply.code(), c.status) << c.what;
            EXPECT_EQ(reply.message(), "请求头过大") << c.what;
        }
        EXPECT_EQ(trickle(server.port(), c.request), c.status) << c.what << ", sent slowly";
    }
    EXPECT_EQ(http.get("/api/v1/health").status, 200);
}

// ---- text fields: blanks and control characters ----------------------------------------------

class TextInputTest : public ServiceTest {
protected:
    Login ann = server.guest("ann-device");
};

struct TextCase {
    std::string what;
    std::string method;
    std::string path;
    json::object body;
    std::string message; // empty: accepted
};

TEST(Utf8Test, OnlyWellFormedSequencesPass)
{
    // C0 80 and E0 80 80 are overlong forms, ED A0 80 is a surrogate, F4 90 80 80 lies above
    // U+10FFFF, E4 B8 stops before its third byte, 80 is a continuation without a lead and FF
    // occurs in no UTF-8 text.
    const std::vector<std::pair<std::string, bool>> cases = {{"", true}, {"Firefox 128", true}, {"张三的 Mac", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\x80", false}, {"\xE0\x80\x80", false}, {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xE4\xB8", false}, {"\x80", false}, {"\xFF", false}};
    for (const auto &[bytes, valid] : cases) {
        EXPECT_EQ(fields::isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
    }
}

TEST_F(TextInputTest, DeviceNamesFromHeadersAreShownOnlyWhenCleanText)
{
    std::string longName;
    std::string longEncoded;
    for (int i = 0; i < 40; ++i) {
        // Each character is three bytes, so the name is 120 bytes; the limit of 100 falls inside
        // the 34th character, and 33 of them, 99 bytes, remain. The encoded form is 360 bytes but
        // gives the same result, so the limit applies after decoding.
        longName += "张";
        longEncoded += "%E5%BC%A0";
    }
    // A name holding a control character or broken UTF-8 is shown as empty, whether it came raw or
    // percent-encoded. In "100% sure+1" the percent sign starts no valid escape, so the value
    // stays as sent, and the plus does not become a space.
    const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
        {{{"X-Device-Name", "Corvane 桌面版"}}, "Corvane 桌面版"},
        {{{"X-Device-Name", "tab\there"}}, ""},
        {{{"X-Device-Name", "c1\xC2\x85"}}, ""},
        {{{"X-Device-Name", "bad\xFF"}}, ""},
        // Percent-encoded UTF-8, as the app sends it; decoded names pass the same checks.
        {{{"X-Device-Name", "Zorvik%20Corvane%20%C2%B7%20Debian%20GNU%2FLinux%2012%20(bookworm)%20%C2%B7%20desk-7"}},
            "Zorvik Corvane · Debian GNU/Linux 12 (bookworm) · desk-7"},
        {{{"X-Device-Name", "%E5%BC%A0%E4%B8%89%E7%9A%84%20Mac"}}, "张三的 Mac"},
        {{{"X-Device-Name", "line%0Abreak"}}, ""},
        {{{"X-Device-Name", "nul%00"}}, ""},
        {{{"X-Device-Name", "bad%FF"}}, ""},
        {{{"X-Device-Name", "100% sure+1"}}, "100% sure+1"},
        // At most 100 bytes, cut between characters.
        {{{"X-Device-Name", longEncoded}}, longName.substr(0, 99)},
        {{{"X-Device-Name", longName}}, longName.substr(0, 99)},
        // Without a name, the agent as sent: it is not decoded.
        {{{"User-Agent", "Agent%20X/1.0"}}, "Agent%20X/1.0"},
        {{{"User-Agent", "Agent/1.0"}, {"X-Device-Name", "Named"}}, "Named"},
    };
    int device = 0;
    for (const auto &[headers, shown] : cases) {
        const auto header = headers.back().second;
        // A new device id makes a new guest each time, so the first session in the list is the one
        // just created with these headers.
        const auto reply
            = http.post("/api/v1/auth/guest", toJson({{"deviceId", "d-" + std::to_string(++device)}}), "", headers);
        ASSERT_EQ(reply.status, 200);
        const std::string token(reply.data().at("accessToken").as_string());
        const auto sessions = http.get("/api/v1/auth/sessions", token);
        EXPECT_EQ(sessions.data().at("sessions").as_array()[0].at("deviceName").as_string(), shown)
            << testing::PrintToString(header);
    }
}

TEST_F(TextInputTest, BlankTitlesAndNamesAreRefused)
{
    // Each entry holds characters outside ASCII that show nothing, such as wide and zero-width
    // spaces, joiners and fillers. Trimming ordinary spaces alone would let them through as a
    // title or name.
    const std::vector<std::string> blanks = {"\u200b", "\u3000", "\u00a0", " \u200b\u3000\u00a0 ", "\ufeff", "\u2800",
        "\u3164", "\u200d\u200c\u2060", "\u2002\u205f\u202f", "\u180e", "\ufe0f"};
    for (const auto &blank : blanks) {
        const std::vector<TextCase> cases = {
            {"title", "POST", "/api/v1/tasks", {{"title", blank}}, "任务标题不能为空"},
            {"list name", "POST", "/api/v1/task-lists", {{"name", blank}}, "清单名称不能为空"},
            {"nickname", "PATCH", "/api/v1/users/me", {{"nickname", blank}}, "昵称不能为空"},
        };
        for (const auto &c : cases) {
            const auto reply = http.send(c.method, c.path, toJson(c.body), ann.accessToken, {});
            EXPECT_EQ(reply.status, 400) << c.what << " " << toJson(c.body);
            EXPECT_EQ(reply.message(), c.message) << c.what << " " << toJson(c.body);
        }
    }
    EXPECT_TRUE(http.get("/api/v1/tasks", ann.accessToken).data().as_array().empty());
    EXPECT_TRUE(http.get("/api/v1/task-lists", ann.accessToken).data().as_array().empty());
    // Invisible characters next to visible ones are text like any other.
    for (const char *title : {"a\u200bb", "\u3000买菜", "🙂", "\u00a0x"}) {
        const auto reply = http.post("/api/v1/tasks", toJson({{"title", title}}), ann.accessToken);
        ASSERT_EQ(reply.status, 200) << title << reply.message();
        // The stored title equals the sent one, so invisible characters are kept, not stripped,
        // even at the start.
        EXPECT_EQ(reply.data().at("title"), json::value(title));
    }
}

TEST_F(TextInputTest, ControlCharactersAreRefusedInEveryTextField)
{
    const auto task = http.post("/api/v1/tasks", toJson({{"title", "t"}}), ann.accessToken);
    ASSERT_EQ(task.status, 200);
    const std::string taskPath = "/api/v1/tasks/" + std::string(task.data().at("id").as_string());
    // A NUL needs the count constructor, as the literal would give an empty string. The carriage
    // return belongs here and not among the line breaks, so even a description refuses it. The
    // last three are the UTF-8 forms of U+0080, U+0085 and U+009F.
    const std::vector<std::string> controls
        = {std::string(1, '\0'), "\x01", "\x1b[31m", "\x1f", "\x7f", "\r", "\xC2\x80", "\xC2\x85", "\xC2\x9F"};
    const std::vector<std::string> lineBreaks = {"\t", "\n"};
    // Supplies the required title, so that the field under test is the only reason for a refusal.
    auto withTitle = [](json::object body) {
        body["title"] = "t";
        return body;
    };
    std::vector<TextCase> cases;
    // Queues 11 requests for one text, placed between a and b so that trimming cannot remove it.
    // Only the two description requests heed multiLineAllowed; a tab or line feed is refused in
    // the other fields. With nine controls and two line breaks this makes 121 cases.
    auto add = [&](const std::string &text, bool multiLineAllowed) {
        const std::string mixed = "a" + text + "b";
        const auto refused = [&](const char *field) { return "字段 " + std::string(field) + " 不能包含控制字符"; };
        cases.push_back({"title", "POST", "/api/v1/tasks", {{"title", mixed}}, refused("title")});
        cases.push_back({"title", "PATCH", taskPath, {{"title", mixed}}, refused("title")});
        cases.push_back({"description", "POST", "/api/v1/tasks", withTitle({{"description", mixed}}),
            multiLineAllowed ? "" : refused("description")});
        cases.push_back({"description", "PATCH", taskPath, {{"description", mixed}},
            multiLineAllowed ? "" : refused("description")});
        cases.push_back({"checklist", "POST", "/api/v1/tasks",
            withTitle({{"checklist", {{{"text", mixed}, {"checked", false}}}}}), refused("checklist.text")});
        cases.push_back({"tags", "POST", "/api/v1/tasks", withTitle({{"tags", {mixed}}}), refused("tags")});
        cases.push_back({"countdownType", "POST", "/api/v1/tasks", withTitle({{"countdownType", mixed}}),
            refused("countdownType")});
        cases.push_back({"source", "PATCH", taskPath, {{"source", mixed}}, refused("source")});
        cases.push_back({"list name", "POST", "/api/v1/task-lists", {{"name", mixed}}, refused("name")});
        cases.push_back({"nickname", "PATCH", "/api/v1/users/me", {{"nickname", mixed}}, refused("nickname")});
        cases.push_back({"deviceId", "POST", "/api/v1/auth/guest", {{"deviceId", mixed}}, refused("deviceId")});
    };
    for (const auto &text : controls) {
        add(text, false);
    }
    for (const auto &text : lineBreaks) {
        add(text, true);
    }
    for (const auto &c : cases) {
        const auto reply = http.send(c.method, c.path, toJson(c.body), ann.accessToken, {});
        const std::string where = c.method + " " + c.what + " " + toJson(c.body);
        if (c.message.empty()) {
            EXPECT_EQ(reply.status, 200) << where << " " << reply.message();
        } else {
            EXPECT_EQ(reply.status, 400) << where;
            EXPECT_EQ(reply.message(), c.message) << where;
        }
    }
    // The first task and the two created with a tab and a line feed in their descriptions;
    // nothing refused was stored.
    const auto tasks = http.get("/api/v1/tasks", ann.accessToken).data().as_array();
    EXPECT_EQ(tasks.size(), 3U);
    for (const auto &stored : tasks) {
        EXPECT_EQ(stored.at("title"), json::value("t"));
        EXPECT_TRUE(stored.at("tags").as_array().empty());
        EXPECT_TRUE(stored.at("checklist").is_null() || stored.at("checklist").as_array().empty());
        EXPECT_TRUE(stored.at("countdownType").is_null());
        EXPECT_TRUE(stored.at("source").is_null());
    }
    const auto first = std::find_if(
        tasks.begin(), tasks.end(), [&](const json::value &t) { return t.at("id") == task.data().at("id"); });
    ASSERT_NE(first, tasks.end());
    // The line feed cases are queued after the tab cases, so their PATCH is the last accepted one
    // and its text replaces the one with the tab.
    EXPECT_EQ(first->at("description"), json::value("a\nb"));
    EXPECT_TRUE(http.get("/api/v1/task-lists", ann.accessToken).data().as_array().empty());
    // The account may have a nickname or none; the refused ones all held a control character, so
    // finding none shows that they were not stored.
    const auto nickname = http.get("/api/v1/users/me", ann.accessToken).data().at("nickname");
    EXPECT_TRUE(nickname.is_null() || !fields::hasControlChars(nickname.as_string(), fields::Lines::Single));
}

TEST_F(TextInputTest, MalformedUtf8AndEscapedSurrogatesAreRefusedByTheParser)
{
    for (const char *body : {"{\"title\":\"a\xC0\x80\"}", "{\"title\":\"\xC3\"}",
             "{\"title\":\"\xF8\x88\x80\x80\x80\"}", "{\"title\":\"\xEF\xBF\"}", "{\"title\":\"\\ud800\"}",
             "{\"title\":\"\\udc00x\"}", "{\"title\":\"\\u0000\"}"}) {
        const auto reply = http.post("/api/v1/tasks", body, ann.accessToken);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_FALSE(reply.message().empty()) << body;
    }
    EXPECT_TRUE(http.get("/api/v1/tasks", ann.accessToken).data().as_array().empty());
}

} // namespace
} // namespace corvane::test
