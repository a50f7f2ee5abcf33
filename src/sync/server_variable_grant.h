// The words for a refused "set global" of the two temporary-table variables: which privilege the
// agent's local account lacks and the statement that grants it.
#pragma once

#include <string>

namespace tarko::sync {

// True for the server's "you need the ... privilege" answers.
bool IsPrivilegeRefusal(unsigned mysqlErrorCode);

// `currentUser`: CURRENT_USER() as the server returns it ("name@host"); `version`: VERSION().
// "The agent's account 'name'@'host' needs the SUPER privilege for this: GRANT SUPER ON *.* TO
// 'name'@'host'" (MySQL: SYSTEM_VARIABLES_ADMIN).
std::string ServerVariableGrantHint(const std::string& currentUser, const std::string& version);

}  // namespace tarko::sync
