#pragma once
// An operator action from a page appended to the audit trail, under the name
// of the user signed in to the desktop program. Blocking.
#include "database/pool.h"
#include "records/desktop_records.h"

#include <expected>
#include <string>
#include <string_view>

namespace ombrel::accounts {

// `user` is the signed-in user ("local" when the PC's own operator acts
// without an account); an empty one is refused.
std::expected<void, std::string> save_audit_log(const database::Pool& pool, std::string_view user,
                                                const records::AuditLogPayload& payload);

}  // namespace ombrel::accounts
