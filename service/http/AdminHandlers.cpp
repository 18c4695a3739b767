/*
 * Turns administration requests, and the lookup of the active legal document, into domain calls
 * and their results into answers. The request context arrives already filled with the user, path
 * parameters and parsed body; changes also pass on who is acting, resolved from the signed-in
 * user. Handlers that page check the query first and return its error before the domain is called.
 * The two families of model providers share four helpers, told apart by the Kind passed in.
 * Nothing is kept here between requests.
 */
#include "domain/administration/AdminAudit.h"
#include "domain/administration/AdminStats.h"
#include "domain/administration/LegalDocuments.h"
#include "domain/assistant/ModelProviders.h"
#include "domain/kernel/Fields.h"
#include "http/HandlerSupport.h"
#include "http/Handlers.h"

namespace corvane::http::handlers {

namespace json = boost::json;

namespace {

using modelproviders::Kind;

constexpr std::int64_t kMaxPageSize = 100;
constexpr std::size_t kMaxSearchChars = 100;

// Needs a signed-in user in the context. The actor comes from the session's user id, so a request
// body cannot name someone else.
adminaudit::Actor actor(const RequestContext &context)
{
    return adminaudit::actorFor(context.env.db, context.user().userId);
}

struct Paging {
    std::int64_t page;
    std::int64_t pageSize;
};

Result<Paging> paging(const RequestContext &context)
{
    // Pages count from 1. The upper bounds keep page times pageSize at 100,000,000 at most, far
    // inside 64 bits.
    auto page = queryInt(context, "page", 1, 1, 1'000'000);
    if (!page) {
        return page.error();
    }
    auto pageSize = queryInt(context, "pageSize", 20, 1, kMaxPageSize);
    if (!pageSize) {
        return pageSize.error();
    }
    return Paging {*page, *pageSize};
}

// A missing parameter and one made of blanks both give an empty string, not an error.
Result<std::string> searchText(const RequestContext &context)
{
    const auto found = context.request.query.find("search");
    if (found == context.request.query.end()) {
        return std::string();
    }
    std::string text = found->second;
    // For text of blanks alone find_first_not_of gives npos, which erases everything; on the next
    // line npos + 1 wraps to 0, which is fine on an empty string. "  ab " becomes "ab ", then
    // "ab".
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    // The limit applies after trimming and counts characters, so surrounding blanks do not use it
    // up.
    if (fields::countChars(text) > kMaxSearchChars || !fields::checkText("search", text)) {
        return badRequest("查询参数 search 无效");
    }
    return text;
}

Answer providers(RequestContext &context, Kind kind)
{
    return json::value(modelproviders::list(context.env, kind));
}

Answer createProvider(RequestContext &context, Kind kind)
{
    return toAnswer(modelproviders::create(context.env, kind, actor(context), context.body));
}

Answer updateProvider(RequestContext &context, Kind kind)
{
    return toAnswer(
        modelproviders::update(context.env, kind, actor(context), context.param("providerId"), context.body));
}

Answer defaultProvider(RequestContext &context, Kind kind)
{
    return toAnswer(modelproviders::makeDefault(context.env, kind, actor(context), context.param("providerId")));
}

} // namespace

Answer activeLegalDocument(RequestContext &context)
{
    // The type is passed on as it stands in the path; a type without an active document is
    // answered as not found.
    auto document = legal::active(context.env, context.param("type"));
    if (!document) {
        return notFound("暂无生效的文档");
    }
    return json::value(std::move(*document));
}

Answer adminStats(RequestContext &context)
{
    return json::value(adminstats::overview(context.env));
}

Answer adminUsers(RequestContext &context)
{
    auto page = paging(context);
    if (!page) {
        return page.error();
    }
    auto search = searchText(context);
    if (!search) {
        return search.error();
    }
    return json::value(adminstats::users(context.env, page->page, page->pageSize, *search));
}

Answer adminAuditLog(RequestContext &context)
{
    auto page = paging(context);
    if (!page) {
        return page.error();
    }
    return json::value(adminaudit::page(context.env.db, page->page, page->pageSize));
}

Answer listLegalDocuments(RequestContext &context)
{
    return json::value(legal::list(context.env));
}

Answer createLegalDocument(RequestContext &context)
{
    return toAnswer(legal::create(context.env, actor(context), context.body));
}

Answer updateLegalDocument(RequestContext &context)
{
    return toAnswer(legal::setActive(context.env, actor(context), context.param("documentId"), context.body));
}

Answer deleteLegalDocument(RequestContext &context)
{
    return toAnswer(legal::remove(context.env, actor(context), context.param("documentId")));
}

Answer listLlmProviders(RequestContext &context)
{
    return providers(context, Kind::Llm);
}

Answer createLlmProvider(RequestContext &context)
{
    return createProvider(context, Kind::Llm);
}

Answer updateLlmProvider(RequestContext &context)
{
    return updateProvider(context, Kind::Llm);
}

Answer setDefaultLlmProvider(RequestContext &context)
{
    return defaultProvider(context, Kind::Llm);
}

Answer listSpeechProviders(RequestContext &context)
{
    return providers(context, Kind::Speech);
}

Answer createSpeechProvider(RequestContext &context)
{
    return createProvider(context, Kind::Speech);
}

Answer updateSpeechProvider(RequestContext &context)
{
    return updateProvider(context, Kind::Speech);
}

Answer setDefaultSpeechProvider(RequestContext &context)
{
    return defaultProvider(context, Kind::Speech);
}

} // namespace corvane::http::handlers
