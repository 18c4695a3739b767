#pragma once

#include <boost/json/parse.hpp>

#include "domain/administration/AdminRoles.h"
#include "domain/kernel/Env.h"
#include "support/TestServer.h"

namespace corvane::test {

// A server with one administrator, made the way operators make one: by e-mail address.
class AdminTest : public ServiceTest {
protected:
    AdminTest() { grant("root@example.com"); }

    void grant(const std::string &email, bool on = true)
    {
        server.service().runOnLoop([&](Env &env) { adminroles::setAdmin(env.db, env.clock.nowMs(), email, on); });
    }

    Reply put(const std::string &target, const boost::json::value &body, const std::string &token)
    {
        return http.send("PUT", target, toJson(body), token, {});
    }

    Login admin = server.emailUser("root@example.com");
};

} // namespace corvane::test
