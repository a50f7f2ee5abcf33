// The SQL of table signatures, shared by the identity checks and the modes so that the local
// server and the datacenter always compute the same text for the same rows.
//
// Row text (injective over the signature columns, grammar in docs/signatures.md):
//   concat_ws(cast(',' as binary), quote(c1), quote(c2), ...)
// quote() writes NULL as the bare word NULL and every other value between single quotes with
// quote and backslash escaped, so no two different rows share a text. The binary separator makes
// the whole text bytes: each value in its column's own character set, whatever mix of character
// sets the table has, and for a table of one character set the very bytes of the plain form.
// Row value: the first 16 hex digits of the SHA-1 of the row text as an unsigned 64-bit integer.
// Signature: the exact sum of the row values (a DECIMAL sum, never rounded), in decimal; NULL
// when no row qualifies. One SHA-1 per row and no stored derived table: about half the cost of
// an MD5 row hash sliced in four (docs/signatures.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sync/sql_names.h"

namespace tarko::sync {

// Larger than any row count: keeps a derived table materialized (a LIMIT stops the merge), so
// an expression of it is computed once per row.
inline constexpr std::string_view kSignatureNoMergeLimit = " limit 18446744073709551615";
// MariaDB keeps such a derived table in memory up to these sizes (the values the scheduler
// gives the local server) instead of spilling to disk at the 16 MB default. A MariaDB
// executable comment: MySQL reads it as a comment and runs the plain select.
inline constexpr std::string_view kSignatureInMemoryPrefix =
    "/*M!100300 SET STATEMENT tmp_table_size=157810688, max_heap_table_size=157810688 FOR */ ";

// The names of a "a,b,c" column list (blanks around names dropped, empty names skipped).
std::vector<std::string> SplitColumnList(std::string_view columns);

// The row text's separator: a binary string with the derivation of a column, which turns the
// concatenation of columns of any character sets into bytes.
inline constexpr std::string_view kBinarySeparator = "cast(',' as binary)";

// concat_ws(cast(',' as binary),quote(`a`),quote(`b`),...) over the listed columns.
std::string RowTextExpression(std::string_view columns);
// The row value over the listed columns: cast(conv(left(sha1(<row text>),16),16,10) as unsigned).
std::string RowValueExpression(std::string_view columns);

// Column lists are names ("a,b,c"), quoted here; `from` is a table as the statement names it,
// already quoted (QuoteName, WarehouseTable); conditions and expressions are SQL as given.

// One signature of the rows of `from` (a table, possibly db-qualified) that satisfy `condition`
// (all rows when empty), in a result column named `alias`.
std::string SignatureStatement(std::string_view columns, std::string_view from,
                               std::string_view condition, std::string_view alias);
// The same signature and the row count from one scan: columns `countAlias` then `sigAlias`.
std::string CountedSignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view condition, std::string_view countAlias,
                                      std::string_view sigAlias);

// A signature and a row count per group: columns `groupAlias`, `sigAlias` and `countAlias`
// (count of non-NULL `countColumn`), ordered by the group.
struct GroupedSignatureSpec {
  std::string columns;    // signature column list
  std::string from;       // table, possibly db-qualified, quoted
  std::string condition;  // may be empty
  std::string groupExpression;
  std::string groupAlias = "g";
  std::string countColumn;  // counted per group (a name)
  std::string sigAlias = "sig";
  std::string countAlias = "cc";
};
std::string GroupedSignatureStatement(const GroupedSignatureSpec& spec);

// The status signatures, stored in the run-status table and never compared with each other.
// Local CRC form over `columns` (not empty), result column "crc".
std::string LocalStatusSignatureStatement(std::string_view columns, std::string_view from);
// Remote grouped-MD5 form, result column "cc"; ordered by `orderColumn` unless it is empty.
std::string RemoteStatusSignatureStatement(std::string_view columns, std::string_view from,
                                           std::string_view orderColumn);

// The sum of one slice of hex digits as the servers compute it from CONV's text: a DOUBLE,
// inexact once a running sum passes 2^53. For the comparisons below only.
std::string DoubleSliceSum(std::string_view hashExpression, int position, int width = 8);
// The four-MD5 double-sum form computed per slice (concat_ws with the key as separator). Kept
// only so the benchmark and the tests can compare the faster exact form against it.
std::string FourMd5SignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view alias);

}  // namespace tarko::sync
