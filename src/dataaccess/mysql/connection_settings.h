// Where and how to reach a MySQL/MariaDB server.
#pragma once

#include <string>

namespace tarko::dataaccess {

struct ConnectionSettings {
  std::string host;
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;
  std::string unixSocket;  // used instead of host/port when set
  std::string charset = "tis620";
  bool compress = true;
  unsigned connectTimeoutSeconds = 15;
  unsigned readTimeoutSeconds = 0;  // 0: the client library's default
  unsigned writeTimeoutSeconds = 0;
};

}  // namespace tarko::dataaccess
