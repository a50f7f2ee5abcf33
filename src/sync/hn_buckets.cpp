#include "sync/hn_buckets.h"

#include <algorithm>

#include "dataaccess/mysql/sql_text.h"
#include "sync/signature_sql.h"

namespace tarko::sync::hn_buckets {

int64_t Modulus(int64_t localRows) {
  int64_t m = localRows / 500;
  const int64_t rest = localRows % 500;
  // A remainder of exactly 250 goes to the even neighbour: 2750 rows give 5 and are raised to 6,
  // 3250 give 6 and stay. Below the minimum the result is 5, even for an empty table.
  if (rest > 250 || (rest == 250 && m % 2 == 1)) ++m;
  return m < 5 ? 5 : m;
}

std::string BucketCondition(int64_t modulus, const std::string& bucket) {
  // The bucket is a number the server computed; anything else is still only ever a value.
  const bool number = !bucket.empty() && std::all_of(bucket.begin(), bucket.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  return "`hn`>0 and " + BucketExpression(modulus) + " =" +
         (number ? bucket : dataaccess::EngineStringLiteral(bucket));
}

std::string BucketExpression(int64_t modulus) {
  return "`hn` mod " + std::to_string(modulus);
}

std::string BucketsSql(const std::string& table, int64_t modulus, const std::string& where) {
  const std::string bucket = BucketExpression(modulus);
  return "select " + bucket + " as hn_mod, count(`hn`) as cc  from " + table +
         " where `hn` is not null and `hn`>0 " + (where.empty() ? "" : " and " + where) +
         " group by " + bucket;
}

std::string SignaturesSql(const std::string& table, const std::string& fields, int64_t modulus) {
  GroupedSignatureSpec spec;
  spec.columns = fields;
  spec.from = table;
  spec.condition = "`hn`>0";
  spec.groupExpression = BucketExpression(modulus);
  spec.groupAlias = "hn_mod";
  spec.countColumn = "hn";
  return GroupedSignatureStatement(spec);
}

}  // namespace tarko::sync::hn_buckets
