#pragma once

#include <optional>

#include "domain/kernel/Env.h"
#include "http/HttpTypes.h"

namespace corvane::http {

// Outside the API: the "/" page (the WeChat callback page when the query carries _dc=1, as the
// WeChat redirect address does), "/desktop-callback.html", "/terms", "/privacy" and uploaded
// avatars under "/uploads/"; nothing else.
std::optional<HttpResponse> staticContent(Env &env, const HttpRequest &request);

} // namespace corvane::http
