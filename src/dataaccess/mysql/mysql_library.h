// The client library's process-wide and per-thread set-up. mysql_library_init runs once per
// process; every thread that uses a connection holds a MySqlThreadScope for its lifetime.
#pragma once

namespace tarko::dataaccess {

void EnsureMySqlLibrary();

// Registers the calling thread with the client library and releases it at scope end.
class MySqlThreadScope {
 public:
  MySqlThreadScope();
  ~MySqlThreadScope();
  MySqlThreadScope(const MySqlThreadScope&) = delete;
  MySqlThreadScope& operator=(const MySqlThreadScope&) = delete;
};

}  // namespace tarko::dataaccess
