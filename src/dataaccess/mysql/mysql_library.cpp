/*
 * Initialises the client library once before a thread registers with it; if that throws, the once
 * flag stays unset and the next call tries again.
 */
#include "dataaccess/mysql/mysql_library.h"

#include <mysql.h>

#include <mutex>
#include <stdexcept>

namespace tarko::dataaccess {

void EnsureMySqlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (mysql_library_init(0, nullptr, nullptr) != 0)
      throw std::runtime_error("MySQL client library could not be initialised");
  });
}

MySqlThreadScope::MySqlThreadScope() {
  EnsureMySqlLibrary();
  mysql_thread_init();
}

MySqlThreadScope::~MySqlThreadScope() {
  mysql_thread_end();
}

}  // namespace tarko::dataaccess
