// Buckets of the by-hn mode: rows with hn above 0, split by hn modulo a number chosen so that a
// bucket holds about 500 rows. Every statement of a bucket uses the one condition below, so a row
// is compared, sent and deleted in the same bucket or in none.
#pragma once

#include <cstdint>
#include <string>

namespace tarko::sync::hn_buckets {

// Local rows / 500, rounded to the nearest whole number (halves to the even one), at least 5.
int64_t Modulus(int64_t localRows);

// `table` below is quoted (QuoteName); `fields` is a column list of names.

// "`hn`>0 and `hn` mod «M» =«r»"; `bucket` is the text the grouped query returned.
std::string BucketCondition(int64_t modulus, const std::string& bucket);

// The buckets that occur among rows with hn above 0, with their row counts; `where` may add a
// condition (the warehouse side restricts to the unit's rows).
std::string BucketsSql(const std::string& table, int64_t modulus, const std::string& where = "");

// The signature and row count of every bucket in one grouped query (columns hn_mod, sig, cc);
// each bucket's signature is the text its own signature query over BucketCondition gives.
std::string SignaturesSql(const std::string& table, const std::string& fields, int64_t modulus);

// A row's bucket: "`hn` mod «M»".
std::string BucketExpression(int64_t modulus);

}  // namespace tarko::sync::hn_buckets
