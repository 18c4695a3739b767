#include "http/StaticContent.h"

#include <fstream>
#include <sstream>

#include "domain/Users.h"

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

} // namespace

std::optional<HttpResponse> staticContent(Env &env, std::string_view path)
{
    if (path == "/") {
        HttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = std::string(kIndexPage);
        return page;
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
    std::ifstream in(env.uploadsDir / std::string(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    HttpResponse image;
    image.contentType = "image/jpeg";
    image.body = content.str();
    image.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    image.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return image;
}

} // namespace corvane::http
