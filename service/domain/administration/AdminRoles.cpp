/*
 * Grants or revokes the administrator role for the account with a given e-mail address. Lookup,
 * role change and audit entry share one transaction, so a role never changes without its entry.
 */
#include "domain/administration/AdminRoles.h"

#include <algorithm>
#include <cctype>

#include "db/Database.h"
#include "db/Transaction.h"
#include "domain/accounts/Accounts.h"
#include "domain/administration/AdminAudit.h"
#include "domain/kernel/Time.h"

namespace corvane::adminroles {

Outcome setAdmin(db::Database &db, std::int64_t nowMs, const std::string &email, bool grant)
{
    std::string address = email;
    // The query compares exactly, so the lowered address finds only accounts whose e-mail is
    // stored in lower case.
    std::transform(address.begin(), address.end(), address.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    db::Transaction tx(db);
    std::string userId;
    bool isAdmin = false;
    {
        auto found = db.prepare("SELECT id, role FROM users WHERE email = ?");
        found.bind(1, address);
        if (!found.step()) {
            return Outcome::NoSuchAccount;
        }
        userId = found.getText(0);
        isAdmin = found.getText(1) == kRoleAdmin;
    }
    // A repeated grant or revoke ends here without a new updated_at or an audit entry. Revoking
    // also leaves any other non-administrator role as it is.
    if (isAdmin == grant) {
        return Outcome::Unchanged;
    }
    db.prepare("UPDATE users SET role = ?, updated_at = ? WHERE id = ?")
        .bind(1, grant ? kRoleAdmin : accounts::kRoleUser)
        .bind(2, timeutil::formatIso(nowMs))
        .bind(3, userId)
        .run();
    adminaudit::record(db, nowMs, {std::nullopt, "command line"}, grant ? "admin.grant" : "admin.revoke", "user",
        userId, {{"email", address}});
    tx.commit();
    return Outcome::Changed;
}

} // namespace corvane::adminroles
