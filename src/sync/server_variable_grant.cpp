#include "sync/server_variable_grant.h"

#include <mysqld_error.h>

namespace tarko::sync {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

bool IsPrivilegeRefusal(unsigned mysqlErrorCode) {
  return mysqlErrorCode == ER_SPECIFIC_ACCESS_DENIED_ERROR ||
         mysqlErrorCode == ER_DBACCESS_DENIED_ERROR || mysqlErrorCode == ER_ACCESS_DENIED_ERROR;
}

std::string ServerVariableGrantHint(const std::string& currentUser, const std::string& version) {
  const size_t at = currentUser.rfind('@');
  const std::string account = at == std::string::npos ? Quoted(currentUser)
                                                      : Quoted(currentUser.substr(0, at)) + "@" +
                                                            Quoted(currentUser.substr(at + 1));
  // MariaDB sets global variables with SUPER; MySQL 8 has a privilege of its own for it.
  const std::string privilege =
      version.find("MariaDB") != std::string::npos ? "SUPER" : "SYSTEM_VARIABLES_ADMIN";
  return "The agent's account " + account + " needs the " + privilege +
         " privilege for this: GRANT " + privilege + " ON *.* TO " + account;
}

}  // namespace tarko::sync
