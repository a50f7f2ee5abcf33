// An independent check that a hospital table equals its warehouse copy: both sides are read
// through the plain client library (not the engine), every row rendered as QUOTE()d cells, and
// the two sorted lists compared. Only the columns the signatures leave out are not compared:
// text, blob and double types, and columns whose name holds "guid" (the agent fills those in
// itself). Warehouse-only columns (the unit's hospcode) are not in the hospital table's list.
#pragma once

#include <mysql.h>

#include <string>
#include <vector>

namespace tarko::sync::testing {

struct ServerAddress {
  std::string host;
  unsigned port = 3306;
  std::string user;
  std::string password;
};

// One session of the C client library with the connection character set binary, so the bytes
// of both servers are compared as stored.
class DumpSession {
 public:
  DumpSession(const ServerAddress& server, const std::string& database);
  ~DumpSession();
  DumpSession(const DumpSession&) = delete;
  DumpSession& operator=(const DumpSession&) = delete;

  // Throws std::runtime_error with the server's message.
  void Exec(const std::string& sql);
  // Rows of texts; a NULL cell is "\N".
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  std::string Value(const std::string& sql);
  std::string Quote(const std::string& bytes);

 private:
  MYSQL* m_;
};

// The compared column list of `table` in the hospital database of `local`; `guidColumn` is the
// one name with "guid" that is compared (the table's own GUID column).
std::vector<std::string> ComparedColumns(DumpSession& local, const std::string& database,
                                         const std::string& table,
                                         const std::string& guidColumn = "wdx_guid");

// Each row as one line of QUOTE()d cells of the values' bytes, sorted bytewise.
std::vector<std::string> SortedDump(DumpSession& session, const std::string& table,
                                    const std::vector<std::string>& columns);

struct TableComparison {
  size_t localRows = 0;
  size_t warehouseRows = 0;
  std::vector<std::string> onlyLocal;      // at most a few, for the failure message
  std::vector<std::string> onlyWarehouse;  // the same
  bool identical() const { return onlyLocal.empty() && onlyWarehouse.empty(); }
  std::string Describe(const std::string& table) const;
};

TableComparison CompareDumps(const std::vector<std::string>& local,
                             const std::vector<std::string>& warehouse);

}  // namespace tarko::sync::testing
