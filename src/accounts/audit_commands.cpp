/*
 * Appends one operator action to the audit_log table as a single insert, refusing an empty user
 * before the database is touched and handing a failed insert's error text back.
 */
#include "accounts/audit_commands.h"

namespace ombrel::accounts {

std::expected<void, std::string> save_audit_log(const database::Pool& pool, std::string_view user,
                                                const records::AuditLogPayload& payload) {
  if (user.empty()) return std::unexpected(std::string("감사 기록에 사용자가 없습니다."));
  auto r = pool.execute("INSERT INTO audit_log (user_id, action, target, details) VALUES (?, ?, ?, ?)", user,
                        payload.action, payload.tag, payload.details());
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace ombrel::accounts
