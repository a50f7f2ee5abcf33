// Statement texts as the engine writes them: the double-quote rule, the data-changing test, and
// the target table named by a provider statement.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarko::dataaccess {

class SqlTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every '"' becomes '\'' (string literals are written in double quotes by the engine).
std::string ReplaceDoubleQuotes(std::string_view sql);

// The statement, upper-cased (ASCII) and trimmed of blanks and control characters, begins with one
// of the keywords.
bool StartsWithKeyword(std::string_view sql, std::initializer_list<std::string_view> keywords);
bool IsLocalDataChangingStatement(std::string_view sql);   // engine's local reads
bool IsMasterDataChangingStatement(std::string_view sql);  // worker base's master connection

struct TableName {
  std::string database;  // empty: the connection's database
  std::string table;
  std::string Quoted() const;  // `db`.`table` or `table`
};

// The table of "select ... from [db.]table ...". Throws SqlTextError unless the statement is a
// select from one plain table name (letters, digits, '_', '$', or a back-quoted name without
// back quotes or control characters).
TableName ProviderTableName(std::string_view sql);
// Validates one identifier and returns it back-quoted; throws SqlTextError.
std::string QuoteIdentifier(std::string_view name);

// A string literal for a value read from data, safe in every engine statement: local ones (where
// each '"' becomes '\'') and remote ones alike. Printable ASCII without quotes or backslash stays
// readable between single quotes; any other value becomes a hexadecimal literal of its TIS-620
// bytes (_tis620 X'...'), which no quote, backslash or 8-bit byte can end early. `quote` is the
// quote around the readable form (the cycle's statements use '"').
std::string EngineStringLiteral(std::string_view value, char quote = '\'');

}  // namespace tarko::dataaccess
