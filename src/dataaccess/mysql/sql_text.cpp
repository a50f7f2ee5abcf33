/*
 * Answers questions about SQL by scanning its text, and builds quoted names and literals.
 * ProviderTableName walks a select from its FROM to the table name and throws SqlTextError when it
 * meets a form it does not accept. The helpers share one string_view that each step shortens, so
 * their order follows the order of the text.
 */
#include "dataaccess/mysql/sql_text.h"

#include <algorithm>

#include "common/ascii_text.h"

namespace tarko::dataaccess {
namespace {

// Control characters such as tab and newline count as blanks. The cast keeps bytes from 0x80 up
// out, since a signed char would make them negative.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

bool IsPlainNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

[[noreturn]] void NotATable(std::string_view sql) {
  throw SqlTextError("The statement does not name one plain table: " + std::string(sql));
}

// One name part at the front of `s`, unquoted; advances `s` past it.
std::string TakeNamePart(std::string_view& s, std::string_view sql) {
  if (!s.empty() && s.front() == '`') {
    size_t end = s.find('`', 1);
    // An empty pair of backticks is no name. A doubled backtick is not read as an escape: the name
    // ends at the first one, and ProviderTableName then rejects what follows.
    if (end == std::string_view::npos || end == 1) NotATable(sql);
    std::string name(s.substr(1, end - 1));
    s.remove_prefix(end + 1);
    return name;
  }
  size_t n = 0;
  while (n < s.size() && IsPlainNameChar(s[n])) ++n;
  if (n == 0) NotATable(sql);
  std::string name(s.substr(0, n));
  s.remove_prefix(n);
  return name;
}

// Position just after the first blank-delimited FROM keyword.
size_t FindFrom(std::string_view sql) {
  // Starts at 1 because the character before the keyword is tested, and the bound leaves room for
  // the blank after FROM and one more character. In "select * from T" the keyword is at 9 and 13
  // is returned.
  for (size_t i = 1; i + 5 < sql.size(); ++i)
    if (IsBlank(sql[i - 1]) && StartsWithNoCase(sql.substr(i), "FROM") && IsBlank(sql[i + 4]))
      return i + 4;
  NotATable(sql);
}

}  // namespace

std::string ReplaceDoubleQuotes(std::string_view sql) {
  std::string out(sql);
  std::replace(out.begin(), out.end(), '"', '\'');
  return out;
}

bool StartsWithKeyword(std::string_view sql, std::initializer_list<std::string_view> keywords) {
  std::string_view s = SkipBlanks(sql);
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return StartsWithNoCase(s, k); });
}

bool IsLocalDataChangingStatement(std::string_view sql) {
  return StartsWithKeyword(sql, {"UPDATE", "DROP", "CREATE", "ALTER", "DELETE", "INSERT"});
}

bool IsMasterDataChangingStatement(std::string_view sql) {
  return StartsWithKeyword(
      sql, {"UPDATE", "SET", "DROP", "CREATE", "ALTER", "DELETE", "INSERT", "TRUNCATE"});
}

std::string TableName::Quoted() const {
  // Each part is quoted by itself; quoting "db.t" whole would name one table with a point in it.
  std::string t = QuoteIdentifier(table);
  return database.empty() ? t : QuoteIdentifier(database) + "." + t;
}

// Accepts 1 to 64 bytes and throws for a backtick instead of doubling it, so the result needs no
// escaping.
std::string QuoteIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.back() == ' ')
    throw SqlTextError("Not a plain name: " + std::string(name));
  for (char c : name)
    if (c == '`' || static_cast<unsigned char>(c) < ' ')
      throw SqlTextError("Not a plain name: " + std::string(name));
  return "`" + std::string(name) + "`";
}

TableName ProviderTableName(std::string_view sql) {
  std::string_view s = SkipBlanks(sql);
  // The blank after the sixth letter keeps a longer word such as "SELECTED" from passing.
  if (!StartsWithNoCase(s, "SELECT") || s.size() < 7 || !IsBlank(s[6])) NotATable(sql);
  s = SkipBlanks(s.substr(FindFrom(s)));
  TableName name;
  name.table = TakeNamePart(s, sql);
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    // The point shows that the first part was the database: "shop.orders" is first read as table
    // "shop", then moved over.
    name.database = std::move(name.table);
    name.table = TakeNamePart(s, sql);
  }
  // Whatever follows must be a new clause, not a join or a second table.
  if (!s.empty() && !IsBlank(s.front()) && s.front() != ';') NotATable(sql);
  std::string_view rest = SkipBlanks(s);
  if (!rest.empty() && rest.front() == ',') NotATable(sql);
  // One closing semicolon may be followed by blanks only, so a second statement is refused.
  if (!rest.empty() && rest.front() == ';' && !SkipBlanks(rest.substr(1)).empty()) NotATable(sql);
  for (std::string_view word :
       {"JOIN", "INNER", "LEFT", "RIGHT", "CROSS", "NATURAL", "STRAIGHT_JOIN"})
    if (StartsWithNoCase(rest, word)) NotATable(sql);
  // Called for its checks alone, so a bad name fails here rather than later in Quoted.
  QuoteIdentifier(name.table);
  if (!name.database.empty()) QuoteIdentifier(name.database);
  return name;
}

std::string EngineStringLiteral(std::string_view value, char quote) {
  // Only printable ASCII without quotes or backslashes stays readable. Other values go out in hex,
  // which needs no escaping, and `quote` is then not used.
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    return c >= ' ' && c <= '~' && c != '\'' && c != '"' && c != '\\';
  });
  if (plain) return quote + std::string(value) + quote;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "_tis620 X'";
  // Each byte becomes two digits, high half first, so "it's" gives 69742773.
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "'";
}

}  // namespace tarko::dataaccess
