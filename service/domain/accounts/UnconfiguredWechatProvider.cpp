#include "domain/accounts/UnconfiguredWechatProvider.h"

namespace corvane::wechat {

Result<std::string> UnconfiguredWechatProvider::authorizationUrl(Env &, const std::string &, const std::string &)
{
    return notFound(kNotConfigured);
}

Result<Identity> UnconfiguredWechatProvider::exchange(Env &, const std::string &)
{
    return notFound(kNotConfigured);
}

Result<std::string> UnconfiguredWechatProvider::authorizeHere(Env &)
{
    // The development page exists only while the stand-in is on.
    return notFound("接口不存在");
}

} // namespace corvane::wechat
