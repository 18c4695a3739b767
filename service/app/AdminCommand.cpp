#include "app/AdminCommand.h"

#include "db/Database.h"
#include "db/Migrations.h"
#include "domain/administration/AdminRoles.h"
#include "domain/kernel/Clock.h"

namespace corvane::app {

namespace {

constexpr const char *kUsage = "usage: corvane-service admin grant|revoke EMAIL [--data-dir DIR | --database URL]\n";

} // namespace

int runAdminCommand(const std::vector<std::string> &args, const GetEnv &getEnv, std::ostream &out, std::ostream &err)
{
    if (args.size() < 2 || (args[0] != "grant" && args[0] != "revoke")) {
        err << kUsage;
        return 2;
    }
    const bool grant = args[0] == "grant";
    const std::string &email = args[1];
    const auto parsed = parseConfig(std::vector<std::string>(args.begin() + 2, args.end()), getEnv);
    if (!parsed.error.empty() || parsed.showHelp) {
        err << (parsed.error.empty() ? "" : "corvane-service: " + parsed.error + "\n") << kUsage;
        return 2;
    }
    const auto sqlitePath = parsed.config.sqlitePath();
    // Never create a fresh database under a mistyped directory.
    if (!sqlitePath.empty() && !std::filesystem::exists(sqlitePath)) {
        err << "corvane-service: no database at " << sqlitePath.string() << "\n";
        return 1;
    }
    try {
        db::Database database(sqlitePath.empty() ? parsed.config.database : sqlitePath.string());
        db::migrate(database);
        const SystemClock clock;
        switch (adminroles::setAdmin(database, clock.nowMs(), email, grant)) {
        case adminroles::Outcome::NoSuchAccount:
            err << "corvane-service: no account with the e-mail address " << email
                << "; sign in with it once, then grant again\n";
            return 1;
        case adminroles::Outcome::Unchanged:
            out << email << (grant ? " is already an administrator\n" : " is not an administrator\n");
            return 0;
        case adminroles::Outcome::Changed:
            out << email << (grant ? " is now an administrator\n" : " is no longer an administrator\n");
            return 0;
        }
    } catch (const std::exception &error) {
        err << "corvane-service: " << error.what() << "\n";
    }
    return 1;
}

} // namespace corvane::app
