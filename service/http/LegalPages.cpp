/*
 * Answers two fixed paths with complete HTML pages and any other path with nothing. For each page
 * an active stored document wins over the text built in here. The two sources differ in form:
 * stored text is plain and passes through escaping and paragraph splitting, while the built-in
 * constants are already HTML and go in unchanged. Both end up in the same page shell.
 */
#include "http/LegalPages.h"

#include <string>

#include "domain/administration/LegalDocuments.h"

namespace corvane::http {

namespace {

// Markup that reaches the browser as written, so a literal ampersand or angle bracket added here
// has to be spelled as an entity.
constexpr std::string_view kTerms = R"HTML(<h1>用户协议</h1>
<p>Zorvik Corvane 是一款桌面任务管理工具，本服务为它提供账号、任务同步、提醒和通知。</p>
<p>登录之前，你以游客身份使用，任务只保存在你的设备上。登录后，设备上的游客数据会上传到你的账号，之后在任何登录同一账号的设备上都能看到。</p>
<p>你可以使用微信、邮箱验证码或邮箱和密码登录。请妥善保管登录方式，不要与他人共用账号；发现异常登录时，可以在设置中注销其他设备。</p>
<p>请勿用本服务存储或传播违法内容，也不要干扰服务的正常运行，例如发起大量自动请求。</p>
<p>本服务按现状提供。我们会尽力保持服务可用、保护你的数据，但无法保证从不中断；重要内容请自行保留副本。</p>
<p>本协议如有更新，新版本会发布在本页面。</p>
)HTML";

constexpr std::string_view kPrivacy = R"HTML(<h1>隐私政策</h1>
<p>游客数据：登录之前，你的任务和设置只保存在你的设备上，不会发送到本服务。</p>
<p>本服务保存的内容：账号资料（邮箱、昵称、头像；使用微信登录时，还有微信提供的用户标识 openid / unionid、昵称和头像）；你创建的任务、清单、提醒、通知和专注记录；登录会话（设备名称和最近使用时间）。</p>
<p>密码只以 Argon2id 哈希的形式保存，任何人都无法从中还原密码；验证码和登录令牌同样只保存哈希。</p>
<p>使用微信登录时，本服务只把授权码发送给微信，以换取你的微信身份。邮件只用于发送验证码。服务日志只记录请求的方法、路径和结果，不记录请求内容。</p>
<p>删除数据：删除的任务会进入回收站，可以在回收站中永久删除；在设置中可以注销其他设备上的登录。如需删除整个账号及其全部数据，请联系本服务的运营者。</p>
)HTML";

// Neither argument is escaped here; callers pass finished markup and a title that is valid inside
// HTML.
std::string page(std::string_view title, std::string_view content)
{
    std::string html = R"HTML(<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>)HTML";
    html.append(title).append(R"HTML(</title>
<style>body{max-width:40em;margin:2em auto;padding:0 1em;font:16px/1.7 -apple-system,"PingFang SC","Noto Sans CJK SC",sans-serif;color:#222}</style>
</head>
<body>
)HTML");
    html.append(content).append("</body>\n</html>\n");
    return html;
}

// Stored versions are plain text: escaped, each non-empty line a paragraph.
std::string textAsHtml(std::string_view title, const std::string &version, std::string_view text)
{
    // Works on one input character at a time, so the ampersand of an entity just written is not
    // escaped again. Bytes of multi-byte UTF-8 characters match no case and are copied unchanged.
    const auto escape = [](std::string_view raw) {
        std::string out;
        for (const char c : raw) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
            }
        }
        return out;
    };
    std::string html = "<h1>" + std::string(title) + "</h1>\n<p><small>版本 " + escape(version) + "</small></p>\n";
    std::size_t start = 0;
    // For "a\n\nb" the passes see "a", an empty line and "b"; start then becomes 5, past the size
    // of 4, and the loop ends. The min() turns "no newline found" into the end of the text, so an
    // unterminated last line still counts.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // Drops the '\r' of CRLF text, and reduces a line of blanks to an empty one, which yields
        // no paragraph.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            html += "<p>" + escape(line) + "</p>\n";
        }
        start = end + 1;
    }
    return html;
}

std::optional<std::string> storedPage(Env &env, const std::string &type, std::string_view title)
{
    const auto document = legal::active(env, type);
    if (!document) {
        return std::nullopt;
    }
    return page(title,
        textAsHtml(title, std::string(document->at("version").as_string()), document->at("content").as_string()));
}

} // namespace

std::optional<std::string> legalPage(Env &env, std::string_view path)
{
    if (path == "/terms") {
        auto stored = storedPage(env, "terms", "用户协议");
        return stored ? std::move(stored) : page("用户协议", kTerms);
    }
    if (path == "/privacy") {
        auto stored = storedPage(env, "privacy", "隐私政策");
        return stored ? std::move(stored) : page("隐私政策", kPrivacy);
    }
    return std::nullopt;
}

} // namespace corvane::http
