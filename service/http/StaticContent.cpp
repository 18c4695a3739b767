/*
 * Answers requests outside the API by trying, in order, the callback page, the index page, a legal
 * page and an uploaded image; the first match wins. A path that fits none gives nullopt, which
 * leaves the reply to the caller. The HTML pages share one builder, while the image branch sets
 * its own type and headers.
 */
#include "http/StaticContent.h"

#include <fstream>
#include <sstream>

#include "domain/accounts/AvatarStore.h"
#include "domain/accounts/Users.h"
#include "http/CallbackPage.h"
#include "http/LegalPages.h"

namespace corvane::http {

namespace {

constexpr std::string_view kIndexPage = R"HTML(<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>Corvane 任务服务</title></head>
<body>
<h1>Corvane 任务服务</h1>
<p>这是 Zorvik Corvane 桌面客户端使用的任务服务。接口位于 <code>/api/v1</code>，健康检查见 <a href="/api/v1/health">/api/v1/health</a>。</p>
</body>
</html>
)HTML";

HttpResponse htmlPage(std::string body)
{
    HttpResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = std::move(body);
    return page;
}

// On "/" the value must be exactly "1": /?_dc=1 is the callback, while /?_dc=0 and a bare / fall
// through to the index page.
bool isCallback(const HttpRequest &request)
{
    if (request.path == "/desktop-callback.html") {
        return true;
    }
    const auto marker = request.query.find("_dc");
    return request.path == "/" && marker != request.query.end() && marker->second == "1";
}

} // namespace

std::optional<HttpResponse> staticContent(Env &env, const HttpRequest &request)
{
    const std::string_view path = request.path;
    // Comes before the "/" test below, which would otherwise answer /?_dc=1 with the index page.
    if (isCallback(request)) {
        HttpResponse page = htmlPage(std::string(callbackPage()));
        // Its address carries a sign-in code: keep it out of caches and of any Referer.
        page.headers.emplace_back("Cache-Control", "no-store");
        page.headers.emplace_back("Referrer-Policy", "no-referrer");
        return page;
    }
    if (path == "/") {
        return htmlPage(std::string(kIndexPage));
    }
    if (auto legal = legalPage(env, path)) {
        return htmlPage(std::move(*legal));
    }
    constexpr std::string_view kUploads = "/uploads/";
    if (!path.starts_with(kUploads)) {
        return std::nullopt;
    }
    // Only names the service makes itself are served; anything else (../, %2e, absolute paths) is not found.
    const std::string_view name = path.substr(kUploads.size());
    if (!users::isUploadName(name)) {
        return std::nullopt;
    }
    auto content = avatarstore::load(env, std::string(name));
    if (!content) {
        return std::nullopt;
    }
    HttpResponse image;
    image.contentType = "image/jpeg";
    image.body = std::move(*content);
    // 31536000 seconds is 365 days, and immutable spares even a reload the check, so a name must
    // keep the same bytes for good.
    image.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    image.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return image;
}

} // namespace corvane::http
